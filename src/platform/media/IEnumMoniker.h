#pragma once
#include "platform/media/IMoniker.h"

namespace platform {

class IEnumMoniker : public IUnknown {
public:
    static constexpr GUID iid = IID_IEnumMoniker;
    // S_OK when `count` monikers were handed out, S_FALSE when fewer remained.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

}  // namespace platform
