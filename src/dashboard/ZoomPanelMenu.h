#pragma once
// The Dashboard's context menu (menu resource 189) and the commands its
// items forward to the main window.
#include "platform/ui/MenuTemplate.h"

namespace dashboard {

inline constexpr int kZoomPanelMenuId = 189;

// Item ids.
inline constexpr int kMenuAlwaysOnTop = 32793;
inline constexpr int kMenuHideDashboard = 32796;
inline constexpr int kMenuLoadVideoDevice = 32794;
inline constexpr int kMenuVideoDeviceSettings = 32795;
inline constexpr int kMenuRemoteSettings = 32803;
inline constexpr int kMenuSelectMount = 32804;
inline constexpr int kMenuPtzOptions = 32836;
inline constexpr int kMenuAutoFraming = 32843;
inline constexpr int kMenuHelp = 32806;
inline constexpr int kMenuAbout = 32797;
inline constexpr int kMenuClose = 32798;

// Commands posted to the main window.
inline constexpr int kMainLoadOrReleaseDevice = 32772;
inline constexpr int kMainShowVideoWindow = 32790;
inline constexpr int kMainRemoteSettings = 32801;
inline constexpr int kMainSelectMount = 32799;
inline constexpr int kMainPtzOptions = 32835;
// The main window's auto-framing commands: toggle, on, off.
inline constexpr int kMainAutoFraming = 32840;
inline constexpr int kMainAutoFramingOn = 32841;
inline constexpr int kMainAutoFramingOff = 32842;
inline constexpr int kMainHelp = 32805;
inline constexpr int kMainAbout = 32773;
inline constexpr int kMainClose = 32771;

// Takes the device name as text; the label keeps a space after it.
inline constexpr const char* kReleaseDeviceFormat = "Release Video Device : %s ";
// Takes an integer: 80 gives "Remote Control Settings ... 80".
inline constexpr const char* kRemoteSettingsPortFormat = "Remote Control Settings ... %d";

inline const platform::ui::MenuTemplate& ZoomPanelMenu() {
    using platform::ui::kGrayed;
    using platform::ui::kSeparator;
    static const platform::ui::MenuTemplate menu{
        kZoomPanelMenuId,
        "ZOOM_PANEL_MENU",
        {{kMenuAlwaysOnTop, "Always on top"},
         {kMenuHideDashboard, "Hide Dashboard"},
         {0, "", kSeparator},
         {kMenuLoadVideoDevice, "Load Video Device"},
         {kMenuVideoDeviceSettings, "Video Device Settings..."},
         {0, "", kSeparator},
         {kMenuRemoteSettings, "Remote Control Settings ..."},
         {0, "", kSeparator},
         {kMenuSelectMount, "Select Swivelrig / Gantryx ...", kGrayed},
         {0, "", kSeparator},
         {kMenuPtzOptions, "Set Pan / Tilt / Zoom Options..."},
         {kMenuAutoFraming, "Auto Framing"},
         {0, "", kSeparator},
         {kMenuHelp, "Help ..."},
         {kMenuAbout, "About"},
         {kMenuClose, "Close"}}};
    return menu;
}

}  // namespace dashboard
