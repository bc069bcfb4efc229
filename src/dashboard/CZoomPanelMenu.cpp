// The Dashboard's context menu: what it shows for the current camera, web
// server and mounts, and the commands it forwards to the main window.
#include "dashboard/CZoomPanel.h"

#include <cstdio>

#include "dashboard/IDashboardCommands.h"
#include "dashboard/ZoomPanelMenu.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"

using namespace dashboard;

void CZoomPanel::OpenContextMenu() {
    activateWindow();
    raise();
    platform::ui::CMenu menu(ZoomPanelMenu());
    menu.CheckMenuItem(kMenuAlwaysOnTop, IsTopMost());
    menu.CheckMenuItem(kMenuAutoFraming, m_commands && m_commands->IsAutoFraming());
    const bool onlyZoom = m_links.cameraOnlyZoom && *m_links.cameraOnlyZoom != 0;
    if (m_links.camera && m_links.camera->name != "null" && !onlyZoom) {
        char text[kSettingsTextSize + 64];
        std::snprintf(text, sizeof text, kReleaseDeviceFormat, m_links.camera->name.c_str());
        menu.SetItemText(kMenuLoadVideoDevice, text);
        menu.EnableMenuItem(kMenuVideoDeviceSettings, true);
    }
    if (m_environment.serverRunning()) {
        char text[64];
        std::snprintf(text, sizeof text, kRemoteSettingsPortFormat, m_environment.serverPort());
        menu.SetItemText(kMenuRemoteSettings, text);
        menu.CheckMenuItem(kMenuRemoteSettings, true);
    }
    std::vector<int> handles;
    if (m_environment.listMounts(handles) >= 1) menu.EnableMenuItem(kMenuSelectMount, true);
    menu.TrackPopupMenu(platform::ui::Desktop().CursorPos(), GetSafeHwnd());
}

void CZoomPanel::OnCommand(int id) {
    switch (id) {
    case kMenuAlwaysOnTop: SetTopMost(!IsTopMost()); break;
    case kMenuHideDashboard: hide(); break;
    case kMenuLoadVideoDevice: PostToMain(kMainLoadOrReleaseDevice); break;
    case kMenuVideoDeviceSettings: PostToMain(kMainShowVideoWindow); break;
    case kMenuRemoteSettings: PostToMain(kMainRemoteSettings); break;
    case kMenuSelectMount: PostToMain(kMainSelectMount); break;
    case kMenuPtzOptions: PostToMain(kMainPtzOptions); break;
    case kMenuAutoFraming: PostToMain(kMainAutoFraming); break;
    case kMenuHelp: PostToMain(kMainHelp); break;
    case kMenuAbout: PostToMain(kMainAbout); break;
    case kMenuClose: PostToMain(kMainClose); break;
    default: break;
    }
}
