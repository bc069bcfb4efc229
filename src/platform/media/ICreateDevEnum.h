#pragma once
#include "platform/media/IEnumMoniker.h"

namespace platform {

class ICreateDevEnum : public IUnknown {
public:
    static constexpr GUID iid = IID_ICreateDevEnum;
    // S_OK with an enumerator; S_FALSE (and no enumerator) when the category is empty.
    virtual HRESULT CreateClassEnumerator(const GUID& category, IEnumMoniker** enumerator,
                                          std::uint32_t flags) = 0;
};

}  // namespace platform
