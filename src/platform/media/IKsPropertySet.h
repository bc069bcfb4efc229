#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"

namespace platform {

// Typed properties of a pin (the platform uses it for the pin category).
class IKsPropertySet : public IUnknown {
public:
    static constexpr GUID iid = IID_IKsPropertySet;
    virtual HRESULT Get(const GUID& set, std::uint32_t id, void* instance, std::uint32_t instanceLength,
                        void* data, std::uint32_t dataLength, std::uint32_t* returned) = 0;
};

}  // namespace platform
