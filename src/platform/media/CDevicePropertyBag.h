#pragma once
#include <string>

#include "platform/media/CUnknown.h"
#include "platform/media/IPropertyBag.h"

namespace platform {

inline constexpr const char* kBagFriendlyName = "FriendlyName";
inline constexpr const char* kBagDevicePath = "DevicePath";

// The property bag of a device that has only a friendly name and a device
// path as texts (no "VFWIndex"): what every provider but the simulated one lists.
// Thread rule: any thread.
// Lock rule: none (immutable).
class CDevicePropertyBag : public CUnknown, public IPropertyBag {
public:
    CDevicePropertyBag(std::string friendlyName, std::string devicePath)
        : CUnknown("device property bag"), m_friendlyName(std::move(friendlyName)),
          m_devicePath(std::move(devicePath)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT Read(const std::string& name, VARIANT* value, void* errorLog) override;

private:
    const std::string m_friendlyName, m_devicePath;
};

}  // namespace platform
