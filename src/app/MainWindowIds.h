#pragma once
// Command ids, resource ids and texts of the main window and its tray menu.
#include "platform/message/Messages.h"

// Tray menu (resource 129, popup "TRAY_ICON_MENU").
inline constexpr int kTrayMenuResource = 129;
inline constexpr int ID_LOAD_VIDEO_DEVICE = 32772;
inline constexpr int ID_VIDEO_DEVICE_SETTINGS = 32790;
inline constexpr int ID_SHOW_DASHBOARD = 32791;
inline constexpr int ID_REMOTE_SETTINGS = 32801;
inline constexpr int ID_SELECT_MOUNT = 32799;
inline constexpr int ID_PTZ_OPTIONS = 32835;
inline constexpr int ID_HELP = 32805;
inline constexpr int ID_ABOUT = 32773;
inline constexpr int ID_CLOSE = 32771;
// Auto-framing: the menus toggle it, the web remote (through the Dashboard) sets it.
inline constexpr int ID_AUTO_FRAMING = 32840;
inline constexpr int ID_AUTO_FRAMING_ON = 32841;
inline constexpr int ID_AUTO_FRAMING_OFF = 32842;
// The main window's timer of the auto-framing's device steps.
inline constexpr platform::UINT_PTR kFramingTimerId = 1;
// Presets: two submenus of nine, preset n's items at the first id + n - 1.
inline constexpr int ID_RECALL_PRESET_MENU = 32850;
inline constexpr int ID_RECALL_PRESET_1 = 32851;
inline constexpr int ID_STORE_PRESET_MENU = 32860;
inline constexpr int ID_STORE_PRESET_1 = 32861;
// The keys from anywhere and their dialog.
inline constexpr int ID_SHORTCUTS = 32870;
inline constexpr const char* kShortcutsItemText = "Keyboard Shortcuts ...";
inline constexpr const char* kNoShortcutsText = "Keys from anywhere need a desktop: this session has no display.";

inline constexpr platform::UINT WM_SHOW_TRAY_MENU = platform::WM_USER + 0x108;  // 0x508
// The monitor thread's requests to show or hide the hint window, carried out
// on the user-interface thread.
inline constexpr platform::UINT WM_MONITOR_HINT = platform::WM_USER + 0x1F0;

// The device watch's news that a capture device came or went, carried to the
// user-interface thread; one is posted at a time.
inline constexpr platform::UINT WM_DEVICES_CHANGED = platform::WM_USER + 0x1F1;

// While the loaded camera is unplugged the virtual camera's readers get the
// "camera lost" picture again this often, so readers that wait for frames
// keep getting some.
inline constexpr platform::UINT_PTR kLostPictureTimerId = 2;
inline constexpr std::uint32_t kLostPictureIntervalMs = 500;

// Mouse codes that WM_TRAY_NOTIFY carries in its second parameter.
inline constexpr platform::LPARAM kTrayLeftButtonDown = 0x0201;   // WM_LBUTTONDOWN
inline constexpr platform::LPARAM kTrayRightButtonDown = 0x0204;  // WM_RBUTTONDOWN
inline constexpr platform::LPARAM kTrayContextMenu = 0x007B;      // WM_CONTEXTMENU

inline constexpr const char* kMainWindowClassName = "quorvanta_vistrelo_class_name";
inline constexpr const char* kHelpFileName = "help.html";

inline constexpr const char* kNoDriverText1 = "You don't have ";
inline constexpr const char* kNoDriverText2 = " camera driver installed on your system";
inline constexpr const char* kCannotInitCameraText = "Cannot initialize this camera!";
inline constexpr const char* kServerCannotStartText = "The TCP/IP server can not be started!\nPlease change port number.";
inline constexpr const char* kViscaCannotStartText =
    "The VISCA over IP listener can not be started!\nPlease check its address and port.";
inline constexpr const char* kCloseQuestionText = "Are you sure you want to close this application?";
inline constexpr const char* kReleaseItemFormat = "Release Video Device : %s ";
inline constexpr const char* kRemoteItemFormat = "Remote Control Settings ... %d";
inline constexpr const char* kAutoFramingItemText = "Auto Framing";
inline constexpr const char* kAutoFramingFailedText = "Auto framing cannot start: ";
inline constexpr const char* kRecallPresetMenuText = "Recall Preset";
inline constexpr const char* kStorePresetMenuText = "Store Preset";
inline constexpr const char* kRecallPresetItemFormat = "Preset %d\t%d";      // with its Dashboard key
inline constexpr const char* kStorePresetItemFormat = "Preset %d\tCtrl+%d";
inline constexpr const char* kCameraBackFormat = "The camera %s is back and loaded again.";

// The monitor asks the driver at once and then every this many passes of one second.
inline constexpr int kMonitorQueryPasses = 2;
inline constexpr unsigned kMonitorPassMs = 1000;
