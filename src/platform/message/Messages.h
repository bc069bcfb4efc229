#pragma once
// Window message numbers: the system's and the program's private ones, each
// defined once here.
#include <cstdint>

namespace platform {

using UINT = std::uint32_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Private messages (WM_USER + n).
constexpr UINT WM_GRAPH_EVENT = WM_USER + 0x100;        // 0x500 capture graph -> main window
constexpr UINT WM_DASH_BUTTON = WM_USER + 0x101;        // 0x501 buttons, web server -> Dashboard
constexpr UINT WM_DASH_MODE = WM_USER + 0x102;          // 0x502 buttons, web server -> Dashboard
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 0x103;        // 0x503 tray icon -> main window
constexpr UINT WM_REFRESH_ZOOM_TEXT = WM_USER + 0x104;  // 0x504 camera test window -> main window
constexpr UINT WM_DASH_PANTILT = WM_USER + 0x106;       // 0x506 keys, pad, web server -> Dashboard
constexpr UINT WM_DASH_GETIMAGE = WM_USER + 0x109;      // 0x509 web server -> Dashboard
constexpr UINT WM_PTZ_CHANGED = WM_USER + 0x10B;        // 0x50B command layer -> Dashboard, main window
constexpr UINT WM_SWIVELRIG_NOTIFY = WM_USER + 0x10C;   // 0x50C pipe thread -> control window, options dialog
constexpr UINT WM_DASH_DEVICE = WM_USER + 0x10D;        // 0x50D main window -> Dashboard
constexpr UINT WM_DASH_ZOOMTO = WM_USER + 0x10E;        // 0x50E web server -> Dashboard
constexpr UINT WM_DASH_PRESET = WM_USER + 0x10F;        // 0x50F web server, remote controllers -> Dashboard
constexpr UINT WM_DASH_POSITION = WM_USER + 0x110;      // 0x510 remote controllers -> Dashboard

static_assert(WM_GRAPH_EVENT == 0x500 && WM_DASH_ZOOMTO == 0x50E);

}  // namespace platform
