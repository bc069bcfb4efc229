#pragma once
#include <cstdint>
#include <string>

#include "platform/media/IUnknown.h"

namespace platform {

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

// A property value. Texts are UTF-8 here, where the system keeps them wide.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    std::int32_t lVal = 0;
    std::string bstrVal;
};

inline void VariantInit(VARIANT* v) { *v = VARIANT{}; }
inline void VariantClear(VARIANT* v) { *v = VARIANT{}; }

// Named properties of a device. `value->vt` says which type the caller wants.
class IPropertyBag : public IUnknown {
public:
    static constexpr GUID iid = IID_IPropertyBag;
    // E_INVALIDARG when the property does not exist; E_FAIL when it has another type.
    virtual HRESULT Read(const std::string& name, VARIANT* value, void* errorLog) = 0;
};

}  // namespace platform
