#include "app/CMyMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/CAboutDlg.h"
#include "app/CVistreloApp.h"
#include "app/TrayTip.h"
#include "app/CLoadVideoDevice.h"
#include "app/CVideoDevLostAlert.h"
#include "app/CWaitMsg.h"
#include "app/MainWindowIds.h"
#include "store/AppName.h"
#include "store/CameraSettings.h"
#include "store/SettingsStore.h"
#include "dashboard/CZoomPanel.h"
#include "framing/CascadeFaceDetector.h"
#include "mount/ListMountHandles.h"
#include "mount/MountClient.h"
#include "mount/ui/CDialogSelectRig.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "ptz/ui/CSelectZoomMethod.h"
#include "remote/RemoteLinks.h"
#include "remote/SharedImage.h"
#include "remote/simple_http_server.h"
#include "remote/ui/CRemoteSettings.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"
#include "platform/kernel/ThreadName.h"

using namespace platform;
using platform::ui::CMenu;
using platform::ui::MenuTemplate;
using remote::simple_http_server;

namespace {

constexpr const char* kNullText = "null";
// EC_DEVICE_LOST: the graph lost its own camera.
constexpr std::int32_t kDeviceLostEvent = 31;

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
     {0, "", ui::kSeparator},
     {ID_HELP, "Help ..."},
     {ID_ABOUT, "About"},
     {ID_CLOSE, "Close"}}};

DeviceRecord NoCamera() { return DeviceRecord{kNullText, kNullText, -1, -1}; }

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

void CopyText(char* field, std::size_t size, const std::string& text) {
    std::strncpy(field, text.c_str(), size - 1);
    field[size - 1] = '\0';
}

// The cameras a user may choose (every device but the virtual ones), one an
// indented line, for the messages of headless mode.
std::string CameraList(const std::vector<DeviceRecord>& devices) {
    std::string list;
    for (const DeviceRecord& d : devices)
        if (d.name.find(AppName) == std::string::npos) list += "  " + d.name + "\n";
    return list.empty() ? "  (none)\n" : list;
}

}  // namespace

CMyMainWindow::CMyMainWindow(MainWindowOptions options)
    : CWnd(nullptr, Qt::Window), m_options(std::move(options)), m_cameraChoice(m_options.cameraChoice),
      m_camera(NoCamera()), m_virtualCamera(NoCamera()) {
    std::int32_t width = kDefaultOutputWidth, height = kDefaultOutputHeight, scale = 0, quality = 0;
    LoadSplitterSettings(width, height, scale, quality);
    OutputWidth = width;
    OutputHeight = height;
    m_ptz.SetZoomQuality(quality);
    m_ptz.SetFitHeight(scale != 0);
    m_ptz.Framing().SetDetectorFactory([](std::string& error) -> std::unique_ptr<IFaceDetector> {
        return CascadeFaceDetector::Create(kFrontalFaceCascade, error);
    });
}

void CMyMainWindow::SetAutoFraming(bool on, bool remember) {
    std::string error;
    if (!m_ptz.Framing().SetEnabled(on, &error)) {
        DebugTracef("auto framing: %s\n", error.c_str());
        // Started from the menu or the web, the user hears why; at start-up only the trace does.
        if (remember) MessageBox(GetSafeHwnd(), kAutoFramingFailedText + error, AppName, MB_ICONEXCLAMATION);
        return;
    }
    if (remember) SaveAutoFraming(on ? 1 : 0);
}

CMyMainWindow::~CMyMainWindow() { Destroy(); }

bool CMyMainWindow::Create() {
    setObjectName(kMainWindowClassName);
    setWindowTitle(AppName);
    setWindowIcon(ui::LoadIconResource(ui::kProgramIconId));
    setGeometry(0, 0, 1, 1);
    m_created = true;
    return Initialise();
}

bool CMyMainWindow::Initialise() {
    // 1. The tray icon.
    CreateTrayIcon();

    // 2. The virtual camera among the video inputs.
    std::vector<DeviceRecord> devices;
    EnumerateDevices(CATEGORY_VIDEO_INPUT, devices);
    const DeviceRecord* found = nullptr;
    for (const DeviceRecord& d : devices)
        if (d.name == AppName) {
            found = &d;
            break;
        }
    if (!found) {
        MessageBox(GetSafeHwnd(), std::string(kNoDriverText1) + AppName + kNoDriverText2, AppName, MB_ICONSTOP);
        return false;
    }
    m_virtualCamera = *found;

    // 3, 4. The camera test window and the hint window, hidden.
    m_cameraTest = std::make_unique<CCameraTest>(true, nullptr);
    m_cameraTest->SetNotifyWindow(GetSafeHwnd());
    m_cameraTest->Create();
    m_hint = std::make_unique<CWaitMsg>();
    m_hint->Create();
    m_hint->SetDismissed(false);

    // 5. The Dashboard, shown at once.
    m_dashboard = std::make_unique<CZoomPanel>();
    DashboardLinks links;
    links.mainWindow = GetSafeHwnd();
    links.camera = &m_camera;
    links.cameraOnlyZoom = &m_unloadedButUsedForZoom;
    links.grab = [this](int mode, int* width, int* height) -> std::uint8_t* {
        return m_graph ? m_graph->GrabCurrentFrame(mode, width, height) : nullptr;
    };
    if (m_dashboard->Create(AppName, links, &m_ptz)) {
        m_dashboard->show();
        m_dashboard->update();
    }

    // 6. The pan/tilt/zoom options window, hidden, on the command layer. The
    // mount selection that use_device(-4, ...) shows is a dialog too, so it
    // waits for a user: not without a display.
    m_zoomOptions = std::make_unique<CSelectZoomMethod>();
    m_zoomOptions->SetPanTiltZoom(&m_ptz);
    m_zoomOptions->Create();
    if (!m_options.headless) InstallSelectRigDialog();

    // 7. The command layer.
    m_ptz.Start();
    m_ptz.SetZoomChangeWindow(m_dashboard ? m_dashboard->GetSafeHwnd() : nullptr, WM_PTZ_CHANGED);
    m_ptz.SetMethodChoiceWindow(GetSafeHwnd(), WM_PTZ_CHANGED);
    std::int32_t autoFraming = 0;
    LoadAutoFraming(autoFraming);
    if (autoFraming != 0) SetAutoFraming(true, false);
    SetTimer(kFramingTimerId, kDeviceStepMs);

    // 8. The device-lost alert, hidden.
    m_lostAlert = std::make_unique<CVideoDevLostAlert>(this);
    m_lostAlert->Create();

    // 9. The record the web server reads.
    remote::PublishRemoteSettings(&m_remote);

    // 10. The camera of the last run.
    CameraSettings stored{};
    LoadCameraSettings(stored);
    const std::string storedName = stored.devname, storedPath = stored.devpath;
    const bool remembered =
        storedName.find(kNullText) == std::string::npos && storedPath.find(kNullText) == std::string::npos;
    // Until a load begins, the exit writes back what was stored: a camera that
    // is not plugged in, or a --camera NAME that names none, forgets nothing.
    if (remembered) m_awaitedCamera = stored;
    if (!m_cameraChoice.empty()) {
        // A camera named on the command line is chosen as in the device dialog.
        m_autoLoad = false;
        PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
    } else if (!remembered) {
        m_autoLoad = false;
        if (m_options.headless) {
            std::fprintf(stderr,
                         "vistrelo: no camera is remembered; running without one.\n"
                         "Cameras found:\n%s"
                         "Choose one with: vistrelo --headless --camera NAME\n",
                         CameraList(devices).c_str());
        } else {
            PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
        }
    } else {
        if (!LoadRememberedCameraIfPresent(devices)) {
            // No box, as before; one line tells why nothing loaded.
            const std::string missing = "vistrelo: the remembered camera '" + storedName +
                                        "' is not plugged in; it stays remembered, and the program runs without a "
                                        "camera for now\n";
            std::fputs(missing.c_str(), stderr);
            OutputDebugString(missing);
        }
    }

    // 11. The web server.
    LoadRemoteSettings(m_remote);
    if (m_remote.server) StartServerOrSay();
    RefreshTrayMenu();
    m_initialised = true;
    return true;  // 12.
}

bool CMyMainWindow::LoadRememberedCameraIfPresent(const std::vector<DeviceRecord>& devices) {
    if (!m_awaitedCamera || m_graph) return false;
    for (const DeviceRecord& d : devices) {
        if (d.name == m_awaitedCamera->devname && d.path == m_awaitedCamera->devpath) {
            m_camera = d;
            m_unloadedButUsedForZoom = m_awaitedCamera->UnloadedButUsedForZoom;
            m_autoLoad = true;
            PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
            return true;
        }
    }
    return false;
}

void CMyMainWindow::StartServerOrSay() {
    if (simple_http_server::StartHttpServer(static_cast<std::uint16_t>(m_remote.port))) return;
    m_remote.server = 0;
    MessageBox(GetSafeHwnd(), kServerCannotStartText, AppName, MB_ICONEXCLAMATION);
}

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

LRESULT CMyMainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GRAPH_EVENT:
        if (m_graph) m_graph->HandleGraphEvents(static_cast<LONG_PTR>(lParam), this, &CMyMainWindow::OnGraphEvent);
        return 0;
    case WM_TIMER:
        if (wParam == kFramingTimerId && m_ptz.HasDeviceZoom() && m_ptz.Framing().IsEnabled() &&
            !m_ptz.Framing().IsPaused())
            m_framingStepper.Step(m_ptz.Framing().DeviceWish());
        return 0;
    case WM_TRAY_NOTIFY:
        // The left click is the "Show Dashboard" command, with its busy guard.
        if (lParam == kTrayLeftButtonDown) OnCommand(ID_SHOW_DASHBOARD);
        else if ((lParam == kTrayRightButtonDown || lParam == kTrayContextMenu) && !m_busy) ShowTrayMenu();
        return 0;
    case WM_REFRESH_ZOOM_TEXT:
        if (m_dashboard) m_dashboard->RefreshZoomText();
        return 0;
    case WM_SHOW_TRAY_MENU:
        ShowTrayMenu();
        return 0;
    case WM_PTZ_CHANGED:
        // 1: the command layer needs the user to choose a zoom method.
        if (m_zoomOptions) {
            m_zoomOptions->Refresh();
            m_zoomOptions->setVisible(wParam == 1);
        }
        return 0;
    case WM_MONITOR_HINT:
        OnMonitorHint(wParam != 0);
        SetWatchers(m_graph ? static_cast<std::uint32_t>(lParam) : 0);
        return 0;
    case WM_CLOSE:
        // The system's close: no question.
        Destroy();
        QApplication::quit();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CMyMainWindow::OnCommand(int id) {
    // The commands guarded by the busy flag do nothing while a dialog, a load
    // or a release is in progress.
    const bool guarded = id == ID_LOAD_VIDEO_DEVICE || id == ID_VIDEO_DEVICE_SETTINGS || id == ID_SHOW_DASHBOARD ||
                         id == ID_REMOTE_SETTINGS || id == ID_ABOUT || id == ID_CLOSE;
    if (guarded && m_busy) return;
    switch (id) {
    case ID_LOAD_VIDEO_DEVICE: OnLoadOrRelease(); break;
    case ID_VIDEO_DEVICE_SETTINGS: OnVideoDeviceSettings(); break;
    case ID_SHOW_DASHBOARD: OnShowDashboard(); break;
    case ID_REMOTE_SETTINGS: OnRemoteSettings(); break;
    case ID_SELECT_MOUNT: OnSelectMount(); break;
    case ID_PTZ_OPTIONS: OnZoomOptions(); break;
    case ID_HELP: OnHelp(); break;
    case ID_ABOUT: OnAbout(); break;
    case ID_CLOSE: OnClose(); break;
    case ID_AUTO_FRAMING: SetAutoFraming(!m_ptz.Framing().IsEnabled(), true); break;
    case ID_AUTO_FRAMING_ON: SetAutoFraming(true, true); break;
    case ID_AUTO_FRAMING_OFF: SetAutoFraming(false, true); break;
    default:
        if (id >= ID_RECALL_PRESET_1 && id < ID_RECALL_PRESET_1 + kPresetCount)
            OnPreset(PRESET_RECALL, kFirstPreset + id - ID_RECALL_PRESET_1);
        else if (id >= ID_STORE_PRESET_1 && id < ID_STORE_PRESET_1 + kPresetCount)
            OnPreset(PRESET_STORE, kFirstPreset + id - ID_STORE_PRESET_1);
        break;
    }
    RefreshTrayMenu();
}

void CMyMainWindow::OnPreset(PresetAction action, int number) {
    // Through the Dashboard, which tells the user of a refusal as for its own keys.
    if (m_dashboard) m_dashboard->SendMessage(WM_DASH_PRESET, action, number);
}

void CMyMainWindow::SetBusy(bool busy) {
    m_busy = busy ? 1 : 0;
    RefreshTrayMenu();
}

void CMyMainWindow::OnLoadOrRelease() {
    if (m_graph)
        Release();
    else
        Load();
}

bool CMyMainWindow::ChooseCamera() {
    if (!m_cameraChoice.empty()) {
        // As the device dialog would: the first camera of that name that is not the virtual one.
        std::vector<DeviceRecord> devices;
        EnumerateDevices(CATEGORY_VIDEO_INPUT, devices);
        const std::string wanted = std::exchange(m_cameraChoice, std::string());  // a later load asks as usual
        for (const DeviceRecord& d : devices) {
            if (d.name == wanted && d.name.find(AppName) == std::string::npos) {
                m_camera = d;
                m_unloadedButUsedForZoom = 0;
                return true;
            }
        }
        std::fprintf(stderr, "vistrelo: no camera named '%s'. Cameras found:\n%s", wanted.c_str(),
                     CameraList(devices).c_str());
        return false;
    }
    if (m_options.headless) {
        std::fprintf(stderr, "vistrelo: no display for the device dialog; choose a camera with --camera NAME\n");
        return false;
    }
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    dialog.SetPanTiltZoom(&m_ptz);
    SetBusy(true);
    const int result = dialog.DoModal();
    SetBusy(false);
    if (result != IDOK) return false;
    m_camera = DeviceRecord{dialog.ChosenName(), dialog.ChosenPath(), dialog.ChosenIndex(), dialog.ChosenType()};
    m_unloadedButUsedForZoom = 0;
    return true;
}

void CMyMainWindow::Load() {
    // 1, 2.
    if (!m_autoLoad && !ChooseCamera()) return;
    m_autoLoad = false;
    // From here the camera record is the one to remember, as it loads, fails or is released.
    m_awaitedCamera.reset();
    const std::string cameraName = m_camera.name;

    // 3, 4.
    m_graph = std::make_unique<dshow>();
    m_graph->SetVideoSourceSettings(g_videoSourceSettings);  // the camera's stored capture format, applied at each build
    // Web image requests share an encoding for one frame interval of the camera.
    m_graph->SetFrameIntervalListener([](platform::REFERENCE_TIME frameTime) {
        remote::ServerImage().SetFrameInterval(remote::ImageFrameIntervalMs(frameTime));
    });
    if (!m_graph->CreateGraph(m_virtualCamera, true) || !m_graph->SetCaptureDevice(m_camera) ||
        !m_graph->BuildGraph(true)) {
        LoadFailed(cameraName);
        return;
    }
    m_graph->SetNotifyWindow(GetSafeHwnd(), WM_GRAPH_EVENT, reinterpret_cast<LONG_PTR>(this));

    // 5. The preview, which also sets the graph running.
    if (m_cameraTest) {
        m_cameraTest->SetGraph(m_graph.get());
        m_cameraTest->SetPanTiltZoom(&m_ptz);
        m_cameraTest->StartPreview();
        m_cameraTest->SetCaption(cameraName);
    }
    if (m_graph->State() != GRAPH_RUNNING) m_graph->SetState(GRAPH_RUNNING);

    // 6.
    m_graphForMonitor = m_graph.get();
    if (!StartMonitorThread()) {
        LoadFailed(cameraName);
        return;
    }
    // 7, 8.
    m_graph->SetZoomCallback(&PanTiltZoomWrapper::DigitalZoomCallback, &m_ptz);
    m_ptz.SetZoomDevice(m_camera);
    m_ptz.SetPresetOwner(m_camera.path);

    // 9.
    if (m_dashboard) {
        m_dashboard->setWindowTitle(QString::fromStdString(std::string(AppName) + " : " + cameraName));
        m_dashboard->show();
        m_dashboard->PostMessage(WM_DASH_DEVICE, 1);
    }
    // 10.
    if (m_hint && m_graph->Driver() && !m_graph->Driver()->IsVirtualCameraInUse()) {
        m_hint->SetDismissed(false);
        if (!m_options.headless) m_hint->show();
    }
    // 11.
    if (m_unloadedButUsedForZoom) PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
    std::fprintf(stderr, "vistrelo: camera '%s' loaded\n", cameraName.c_str());
}

void CMyMainWindow::LoadFailed(const std::string& cameraName) {
    m_camera = NoCamera();
    m_unloadedButUsedForZoom = 0;
    m_ptz.ReleaseZoomDevice();
    StopMonitor();
    if (m_cameraTest) m_cameraTest->SetGraph(nullptr);
    m_graphForMonitor = nullptr;
    m_graph.reset();
    MessageBox(GetSafeHwnd(), kCannotInitCameraText, cameraName, MB_OK);
}

void CMyMainWindow::Release() {
    SetBusy(true);
    StopMonitor();
    SetWatchers(0);
    if (m_cameraTest) m_cameraTest->hide();
    if (m_hint) {
        m_hint->hide();
        m_hint->SetDismissed(false);
    }
    if (m_ptz.IsFireWireZoomActive())
        m_unloadedButUsedForZoom = 1;
    else
        m_camera = NoCamera();
    SaveRemoteSettings(m_remote);
    if (m_graph) m_graph->SetZoomCallback(nullptr, nullptr);
    if (m_cameraTest) m_cameraTest->SetGraph(nullptr);
    m_graphForMonitor = nullptr;
    m_graph.reset();
    SetBusy(false);
    if (m_dashboard) {
        m_dashboard->hide();
        m_dashboard->PostMessage(WM_DASH_DEVICE, 0);
        m_dashboard->setWindowTitle(AppName);
    }
    m_ptz.Reset();
    std::fprintf(stderr, "vistrelo: camera released\n");
}

bool CMyMainWindow::StartMonitorThread() {
    m_monitorStop = false;
    m_monitorWake.Reset();
    try {
        m_monitorThread = std::thread([this] { MonitorLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CMyMainWindow::MonitorLoop() {
    platform::NameThisThread("monitor");
    int counter = kMonitorQueryPasses;
    const HWND self = GetSafeHwnd();
    while (!m_monitorStop) {
        ++counter;
        dshow* graph = m_graphForMonitor;
        if (counter >= kMonitorQueryPasses && graph) {
            counter = 0;
            const std::uint32_t readers = graph->Driver() ? graph->Driver()->VirtualCameraReaders() : 0;
            platform::PostMessage(self, WM_MONITOR_HINT, readers != 0 ? 1 : 0, static_cast<platform::LPARAM>(readers));
        }
        // Waiting on the wake event instead of sleeping lets a release end the thread at once.
        m_monitorWake.Wait(kMonitorPassMs);
    }
}

void CMyMainWindow::OnMonitorHint(bool inUse) {
    if (!m_hint || !m_graph || m_options.headless) return;
    if (!inUse && m_hint->isHidden() && !m_hint->Dismissed()) m_hint->show();
    if (inUse && m_hint->isVisible()) m_hint->hide();
}

void CMyMainWindow::SetWatchers(std::uint32_t readers) {
    m_trayTip = TrayTipFor(readers);
    if (m_trayIcon) m_trayIcon->setToolTip(QString::fromStdString(m_trayTip));
}

void CMyMainWindow::StopMonitor() {
    if (!m_monitorThread.joinable()) return;
    m_monitorStop = true;
    m_monitorWake.Set();
    // Woken, the loop ends after the driver query it may be in; it never
    // waits on this thread, so the join is bounded by that one query.
    m_monitorThread.join();
}

void CMyMainWindow::OnGraphEvent(std::int32_t code, void* context, LONG_PTR, LONG_PTR) {
    auto* self = static_cast<CMyMainWindow*>(context);
    if (code != kDeviceLostEvent || !self->m_lostAlert) return;
    std::fprintf(stderr, "vistrelo: video device lost\n");
    if (!self->m_lostAlert->isVisible() && !self->m_options.headless) self->m_lostAlert->show();
}

void CMyMainWindow::OnShowDashboard() {
    if (!m_dashboard) return;
    if (m_dashboard->isVisible())
        m_dashboard->hide();
    else
        m_dashboard->show();
}

void CMyMainWindow::OnVideoDeviceSettings() {
    if (!m_cameraTest) return;
    // Top-most and at once not again: to the front without moving or sizing it.
    m_cameraTest->show();
    m_cameraTest->raise();
    m_cameraTest->activateWindow();
}

void CMyMainWindow::OnRemoteSettings() {
    SetBusy(true);
    // Without a display no one can answer the dialog: the command applies the
    // record as it stands, as an unchanged OK would. The dialog itself stores
    // the record on OK; Cancel changes nothing.
    if (!m_options.headless) {
        CRemoteSettings dialog(m_remote);
        if (dialog.DoModal() != IDOK) {
            SetBusy(false);
            return;
        }
        m_remote = dialog.Settings();
    }
    // The same port: the server keeps running and its sessions live on; it
    // reads the permissions and the password from the record at each request.
    if (m_remote.server) {
        if (!(simple_http_server::IsRunning() && simple_http_server::ListeningPort() == m_remote.port)) {
            if (simple_http_server::IsRunning()) simple_http_server::StopHttpServer();
            StartServerOrSay();
        }
    } else if (simple_http_server::IsRunning()) {
        simple_http_server::StopHttpServer();
    }
    SetBusy(false);
}

void CMyMainWindow::OnZoomOptions() {
    if (!m_zoomOptions) return;
    m_zoomOptions->Refresh();
    m_zoomOptions->show();
    m_zoomOptions->raise();
    m_zoomOptions->activateWindow();
}

void CMyMainWindow::OnSelectMount() {
    if (g_swivelrig) g_swivelrig->use_device(-4, true);
}

void CMyMainWindow::OnHelp() {
    const std::string path = ProgramFolder() + "/" + kHelpFileName;
    if (!ui::Desktop().OpenFile(path)) OutputDebugString("cannot open " + path + "\n");
}

void CMyMainWindow::OnAbout() {
    SetBusy(true);
    CAboutDlg about(nullptr);
    about.DoModal();
    SetBusy(false);
}

void CMyMainWindow::OnClose() {
    SetBusy(true);
    const int answer = MessageBox(GetSafeHwnd(), kCloseQuestionText, AppName, MB_YESNO | MB_ICONQUESTION);
    SetBusy(false);
    if (answer == IDYES) {
        Destroy();
        QApplication::quit();
    }
}

void CMyMainWindow::Destroy() {
    if (m_destroyed || !m_created) return;
    m_destroyed = true;
    // A fault in one step ends the sequence quietly; the steps after it are skipped.
    try {
        DestroySteps();
    } catch (...) {
        OutputDebugString("main window: a destroy step failed; the rest was skipped\n");
    }
}

void CMyMainWindow::DestroySteps() {
    // A window whose initialisation stopped early has loaded neither record:
    // saving them would overwrite the stored camera and remote settings with
    // empty ones, so steps 1 and 4 are for an initialised window only.
    if (m_initialised) SaveRecords();
    DestroyWindows();
}

void CMyMainWindow::SaveRecords() {
    // 1. A remembered camera that never showed up is written back as it was stored.
    CameraSettings camera{};
    if (m_awaitedCamera) {
        camera = *m_awaitedCamera;
    } else {
        CopyText(camera.devname, sizeof camera.devname, m_camera.name);
        CopyText(camera.devpath, sizeof camera.devpath, m_camera.path);
        camera.devindex = m_camera.index;
        camera.type = m_camera.type;
        camera.UnloadedButUsedForZoom = m_unloadedButUsedForZoom;
    }
    // A demo's simulated camera is gone at the next plain start: the camera
    // of the user's own choice stays the remembered one.
    if (!m_options.demo) SaveCameraSettings(camera);
    // 2, 3, 4.
    StopMonitor();
    if (simple_http_server::IsRunning()) simple_http_server::StopHttpServer();
    SaveRemoteSettings(m_remote);
}

void CMyMainWindow::DestroyWindows() {
    StopMonitor();
    if (simple_http_server::IsRunning()) simple_http_server::StopHttpServer();
    remote::PublishRemoteSettings(nullptr);
    // 5.
    ReleaseMountClient();
    // 6.
    if (m_cameraTest) m_cameraTest->hide();
    // 7.
    if (m_dashboard) m_dashboard->DestroyPanel();
    m_dashboard.reset();
    m_zoomOptions.reset();
    m_hint.reset();
    m_lostAlert.reset();
    // 8.
    if (m_graph) m_graph->SetZoomCallback(nullptr, nullptr);
    m_ptz.ReleaseZoomDevice();
    m_ptz.Stop();
    // 9.
    m_graphForMonitor = nullptr;
    if (m_cameraTest) m_cameraTest->SetGraph(nullptr);
    m_graph.reset();
    m_cameraTest.reset();
    // 10.
    m_trayIcon.reset();
    m_trayMenu.reset();
}
