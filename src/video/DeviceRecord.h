#pragma once
#include <cstdint>
#include <string>

// One capture device as the program remembers it. Callers mark "no device"
// with name and path "null" and index and type -1; enumeration gives that no meaning.
struct DeviceRecord {
    std::string name = "unknown";  // "FriendlyName"
    std::string path = "unknown";  // "DevicePath", or "VFWIndex:%d"
    std::int32_t index = 0;        // position in its category's enumeration, counting unreadable devices
    std::int32_t type = 6;         // DEVTYPE_PATH or DEVTYPE_VFW

    bool operator==(const DeviceRecord&) const = default;
};

inline constexpr std::int32_t DEVTYPE_PATH = 6;
inline constexpr std::int32_t DEVTYPE_VFW = 7;
inline constexpr const char* kUnknownDeviceText = "unknown";
inline constexpr const char* kVfwPathFormat = "VFWIndex:%d";
