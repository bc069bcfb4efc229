#pragma once
// Device interfaces of a class, as the virtual camera's installer registers
// them for the user. Each interface is a key of the per-user registry:
//   HKEY_CURRENT_USER\Software\Quorvanta\DeviceInterfaces\<class>\<interface>
// whose values say what the system would keep for it: "FriendlyName"
// (REG_SZ) and "DevicePath" (REG_SZ, what OpenDevicePath opens).
// Results are registry error codes (platform/registry/Registry.h).
#include <string>

#include "platform/registry/Registry.h"

namespace platform::vcam {

// The class of capture interfaces (KSCATEGORY_CAPTURE).
inline constexpr const char* KSCATEGORY_CAPTURE = "{65E8773D-8F56-11D0-A3B9-00A0C9223196}";
inline constexpr const char* kDeviceInterfacesKey = "Software\\Quorvanta\\DeviceInterfaces";
inline constexpr const char* kFriendlyNameValue = "FriendlyName";
inline constexpr const char* kDevicePathValue = "DevicePath";

ErrorCode RegisterDeviceInterface(const char* interfaceClass, const std::string& interfaceName,
                                  const std::string& friendlyName, const std::string& devicePath);
ErrorCode UnregisterDeviceInterface(const char* interfaceClass, const std::string& interfaceName);

// The interface at `index` in registration order; ERROR_NO_MORE_ITEMS past the last.
ErrorCode EnumDeviceInterfaces(const char* interfaceClass, DWORD index, std::string* interfaceName);
// The interface's own key; the caller closes it.
ErrorCode OpenDeviceInterfaceRegKey(const char* interfaceClass, const std::string& interfaceName, REGSAM access,
                                    HKEY* key);
// The interface's device path.
ErrorCode GetDeviceInterfaceDetail(const char* interfaceClass, const std::string& interfaceName,
                                   std::string* devicePath);

}  // namespace platform::vcam
