#pragma once
// What the Dashboard reports to the web server about the camera and the
// mount. The Dashboard keeps it current (PublishRemoteStatus in
// RemoteLinks.h); the server only reads it.
#include <cstdint>

namespace remote {

constexpr std::int32_t kZoomKindUnknown = 0;
constexpr std::int32_t kZoomKindDigital = 1;
constexpr std::int32_t kZoomKindOptical = 2;

constexpr std::int32_t kFocusNone = 0;
constexpr std::int32_t kFocusAuto = 1;
constexpr std::int32_t kFocusManual = 2;

constexpr std::int32_t kRecNone = 0;
constexpr std::int32_t kRecRecording = 1;
constexpr std::int32_t kRecStopped = 2;

// Thread rule: a plain value, copied whole in and out of the published store.
// Lock rule: none of its own.
struct RemoteStatus {
    std::int32_t pantilt = 0;        // 1 when a mount is connected and pan/tilt can be used
    std::int32_t zoom_kind = kZoomKindUnknown;
    std::int32_t zoom_percent = 100;  // digital zoom factor x 100, truncated
    std::int32_t focus = kFocusNone;
    std::int32_t rec = kRecNone;
    std::int32_t snap = 0;           // 1 when the Dashboard's snapshot button is enabled
};

}  // namespace remote
