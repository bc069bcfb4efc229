// The main window's tray icon and its menu, kept current from the program's
// state, and the tray tip that counts the virtual camera's readers.
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CMyMainWindow.h"
#include "app/MainWindowIds.h"
#include "app/TrayTip.h"
#include "dashboard/CZoomPanel.h"
#include "mount/ListMountHandles.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "remote/simple_http_server.h"

using namespace platform;
using platform::ui::CMenu;
using platform::ui::MenuTemplate;
using remote::simple_http_server;

namespace {

// The nine items of a preset submenu.
std::vector<ui::MenuItemTemplate> PresetItems(int firstId, const char* format) {
    std::vector<ui::MenuItemTemplate> items;
    for (int n = kFirstPreset; n <= kLastPreset; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, format, n, n);
        items.push_back({firstId + n - kFirstPreset, text, ui::kGrayed});
    }
    return items;
}

const MenuTemplate kTrayMenu{
    kTrayMenuResource,
    "TRAY_ICON_MENU",
    {{ID_LOAD_VIDEO_DEVICE, "Load Video Device"},
     {0, "", ui::kSeparator},
     {ID_VIDEO_DEVICE_SETTINGS, "Video Device Settings ...", ui::kGrayed},
     {ID_SHOW_DASHBOARD, "Show Dashboard", ui::kGrayed},
     {0, "", ui::kSeparator},
     {ID_REMOTE_SETTINGS, "Remote Control Settings ...", ui::kGrayed},
     {0, "", ui::kSeparator},
     {ID_SELECT_MOUNT, "Select Swivelrig / Gantryx ...", ui::kGrayed},
     {0, "", ui::kSeparator},
     {ID_PTZ_OPTIONS, "Set Pan / Tilt / Zoom Options...", ui::kGrayed},
     {ID_AUTO_FRAMING, kAutoFramingItemText},
     {ID_RECALL_PRESET_MENU, kRecallPresetMenuText, ui::kGrayed, PresetItems(ID_RECALL_PRESET_1, kRecallPresetItemFormat)},
     {ID_STORE_PRESET_MENU, kStorePresetMenuText, ui::kGrayed, PresetItems(ID_STORE_PRESET_1, kStorePresetItemFormat)},
     {ID_SHORTCUTS, kShortcutsItemText},
     {0, "", ui::kSeparator},
     {ID_HELP, "Help ..."},
     {ID_ABOUT, "About"},
     {ID_CLOSE, "Close"}}};

std::string Format(const char* format, const std::string& text) {
    char buffer[600];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

std::string FormatNumber(const char* format, int number) {
    char buffer[100];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

}  // namespace

void CMyMainWindow::CreateTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_options.headless)
            std::fprintf(stderr,
                         "vistrelo: this desktop shows no tray icons; the Dashboard's menu (right click on it) "
                         "reaches every command\n");
        return;
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>(ui::LoadIconResource(ui::kProgramIconId));
    m_trayIcon->setToolTip(QString::fromStdString(m_trayTip));
    QObject::connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger) PostMessage(WM_TRAY_NOTIFY, 1, kTrayLeftButtonDown);
    });
    m_trayIcon->show();
}

// The tray host draws the menu it was given (status-notifier hosts never tell
// the program of a right click), so one menu is kept current from the state
// rather than built at the click: refreshed after every command and right
// before it shows. While busy the tray has no menu.
void CMyMainWindow::RefreshTrayMenu() {
    if (!m_trayIcon) return;
    if (m_busy) {
        m_trayIcon->setContextMenu(nullptr);
        return;
    }
    if (!m_trayMenu) {
        m_trayMenu = std::make_unique<CMenu>(kTrayMenu);
        for (QAction* action : m_trayMenu->Menu()->actions()) {
            const int id = action->data().toInt();
            if (id == 0) continue;
            QObject::connect(action, &QAction::triggered, this,
                             [this, id] { PostMessage(WM_COMMAND, static_cast<WPARAM>(id)); });
        }
        // The mount list and the Dashboard's visibility change without telling us.
        QObject::connect(m_trayMenu->Menu(), &QMenu::aboutToShow, this, [this] { ApplyTrayRules(*m_trayMenu); });
    }
    ApplyTrayRules(*m_trayMenu);
    m_trayIcon->setContextMenu(m_trayMenu->Menu());
}

std::unique_ptr<CMenu> CMyMainWindow::BuildTrayMenu() {
    auto menu = std::make_unique<CMenu>(kTrayMenu);
    ApplyTrayRules(*menu);
    return menu;
}

void CMyMainWindow::ApplyTrayRules(CMenu& menu) {
    // From the resource's own states first, since a kept menu carries the last ones.
    for (const ui::MenuItemTemplate& item : kTrayMenu.items) {
        if (item.flags & ui::kSeparator) continue;
        menu.SetItemText(item.id, item.text);
        menu.EnableMenuItem(item.id, !(item.flags & ui::kGrayed));
        menu.CheckMenuItem(item.id, false);
    }
    if (m_graph) {
        menu.SetItemText(ID_LOAD_VIDEO_DEVICE, Format(kReleaseItemFormat, m_camera.name));
        menu.EnableMenuItem(ID_VIDEO_DEVICE_SETTINGS, true);
        if (simple_http_server::IsRunning()) {
            menu.SetItemText(ID_REMOTE_SETTINGS, FormatNumber(kRemoteItemFormat, simple_http_server::ListeningPort()));
            menu.EnableMenuItem(ID_REMOTE_SETTINGS, true);
            menu.CheckMenuItem(ID_REMOTE_SETTINGS, true);
        }
        menu.EnableMenuItem(ID_SHOW_DASHBOARD, true);
        std::vector<int> handles;
        if (ListMountHandles(handles) >= 1) menu.EnableMenuItem(ID_SELECT_MOUNT, true);
        menu.EnableMenuItem(ID_PTZ_OPTIONS, true);
        // Presets belong to the loaded camera; only stored ones can be recalled.
        menu.EnableMenuItem(ID_RECALL_PRESET_MENU, true);
        menu.EnableMenuItem(ID_STORE_PRESET_MENU, true);
        for (int n = kFirstPreset; n <= kLastPreset; ++n) {
            menu.EnableMenuItem(ID_RECALL_PRESET_1 + n - kFirstPreset, m_ptz.IsPresetStored(n));
            menu.EnableMenuItem(ID_STORE_PRESET_1 + n - kFirstPreset, true);
        }
    }
    if (m_dashboard && m_dashboard->isVisible()) menu.CheckMenuItem(ID_SHOW_DASHBOARD, true);
    menu.CheckMenuItem(ID_AUTO_FRAMING, m_ptz.Framing().IsEnabled());
}

void CMyMainWindow::ShowTrayMenu() {
    auto menu = BuildTrayMenu();
    const QPoint where = ui::Desktop().CursorPos();
    activateWindow();
    menu->TrackPopupMenu(where, GetSafeHwnd());
}

void CMyMainWindow::SetWatchers(std::uint32_t readers) {
    m_trayTip = TrayTipFor(readers);
    if (m_trayIcon) m_trayIcon->setToolTip(QString::fromStdString(m_trayTip));
}