#pragma once
// The texts the command layer sends to the mount (SendCommand), and the keys
// it reads from the mount's status and description texts.

inline constexpr const char* kMountZoomIn = "zoom=in";
inline constexpr const char* kMountZoomOut = "zoom=out";
inline constexpr const char* kMountZoomStop = "zoom=stop";
inline constexpr const char* kMountZoomStopAfterOneStep = "zoom=stop_after_1_step";
inline constexpr const char* kMountZoomHome = "zoom=home";
inline constexpr const char* kMountFocusFar = "focus=far";
inline constexpr const char* kMountFocusNear = "focus=near";
inline constexpr const char* kMountFocusStop = "focus=stop";
inline constexpr const char* kMountAutoFocusOn = "auto_focus=on";
inline constexpr const char* kMountAutoFocusOff = "auto_focus=off";
inline constexpr const char* kMountToggleAutoFocus = "LANC_toggle_auto_focus";
inline constexpr const char* kMountToggleRecord = "LANC_toggle_record";
inline constexpr const char* kMountZoomStepSizeFormat = "zoom_step_size=%d";
inline constexpr const char* kMountZoomSpeedFormat = "LANC_zoom_speed=%d";

inline constexpr const char* kKeyZoomPosition = "z=";
inline constexpr const char* kKeyAutoFocus = "auto_focus=";
inline constexpr const char* kKeyZoomStepSize = "zoom_step_size=";
inline constexpr const char* kKeyZoomSpeed = "zoom_speed=";
inline constexpr const char* kKeyVersion = "version=";
// The mount's name in its description, which keys its presets.
inline constexpr const char* kKeyExtendedName = "extended_name=";
// What "auto_focus=" holds when the camcorder's auto focus is on.
inline constexpr const char* kAutoFocusOnText = "on";
