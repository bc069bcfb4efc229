#pragma once
// The camera that was loaded last, stored under "...\Vistrelo\Camera" so that
// the next start can load it again. "null" in devname or devpath: none.
#include <cstddef>
#include <cstdint>

constexpr std::size_t kCameraTextSize = 260;

struct CameraSettings {
    char devname[kCameraTextSize];  // friendly name of the camera
    char devpath[kCameraTextSize];  // device path, or its "VFWIndex:%d" text
    std::int32_t devindex;          // position in the enumeration
    std::int32_t type;              // kind of device record
    std::int32_t UnloadedButUsedForZoom;  // 1: released while still the optical-zoom device
};
