#pragma once
#include "platform/media/IUnknown.h"

namespace platform {

// A name for one device: it opens the device's property bag or its filter.
class IMoniker : public IUnknown {
public:
    static constexpr GUID iid = IID_IMoniker;
    virtual HRESULT BindToStorage(void* bindContext, IMoniker* left, const IID& iid, void** object) = 0;
    virtual HRESULT BindToObject(void* bindContext, IMoniker* left, const IID& iid, void** object) = 0;
};

}  // namespace platform
