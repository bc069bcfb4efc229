#include "app/CMyMainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/CAboutDlg.h"
#include "app/CVistreloApp.h"
#include "app/CVideoDevLostAlert.h"
#include "app/CWaitMsg.h"
#include "app/MainWindowIds.h"
#include "store/AppName.h"
#include "store/CameraSettings.h"
#include "store/SettingsStore.h"
#include "dashboard/CShortcutsDialog.h"
#include "dashboard/CZoomPanel.h"
#include "dashboard/DashboardShortcuts.h"
#include "framing/CascadeFaceDetector.h"
#include "mount/MountClient.h"
#include "mount/ui/CDialogSelectRig.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "platform/ui/shortcuts/GlobalShortcutsChoice.h"
#include "ptz/ui/CSelectZoomMethod.h"
#include "remote/RemoteLinks.h"
#include "remote/simple_http_server.h"
#include "remote/ui/CRemoteSettings.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"

using namespace platform;
using remote::simple_http_server;

namespace {

void CopyText(char* field, std::size_t size, const std::string& text) {
    std::strncpy(field, text.c_str(), size - 1);
    field[size - 1] = '\0';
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
    // The tray icon.
    CreateTrayIcon();

    // The virtual camera among the video inputs; without it there is nothing to feed.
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

    // The camera test window and the hint window, both hidden.
    m_cameraTest = std::make_unique<CCameraTest>(true, nullptr);
    m_cameraTest->SetNotifyWindow(GetSafeHwnd());
    m_cameraTest->Create();
    m_hint = std::make_unique<CWaitMsg>();
    m_hint->Create();
    m_hint->SetDismissed(false);

    // The Dashboard, shown at once.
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

    // The pan/tilt/zoom options window, hidden, on the command layer. The
    // mount selection that use_device(-4, ...) shows is a dialog too, so it
    // waits for a user: not without a display.
    m_zoomOptions = std::make_unique<CSelectZoomMethod>();
    m_zoomOptions->SetPanTiltZoom(&m_ptz);
    m_zoomOptions->Create();
    if (!m_options.headless) InstallSelectRigDialog();

    // The command layer, with the auto-framing as stored and its device-step timer.
    m_ptz.Start();
    m_ptz.SetZoomChangeWindow(m_dashboard ? m_dashboard->GetSafeHwnd() : nullptr, WM_PTZ_CHANGED);
    m_ptz.SetMethodChoiceWindow(GetSafeHwnd(), WM_PTZ_CHANGED);
    std::int32_t autoFraming = 0;
    LoadAutoFraming(autoFraming);
    if (autoFraming != 0) SetAutoFraming(true, false);
    SetTimer(kFramingTimerId, kDeviceStepMs);

    // The device-lost alert, hidden.
    m_lostAlert = std::make_unique<CVideoDevLostAlert>(this);
    m_lostAlert->Create();

    // The record the web server reads.
    remote::PublishRemoteSettings(&m_remote);

    // The news of cameras coming and going, carried to this thread one post at a time.
    const HWND self = GetSafeHwnd();
    m_deviceChanges = capture::SubscribeDeviceChanges([this, self](const capture::DeviceChange&) {
        ++m_devicesReported;
        if (!m_devicesChangePosted.exchange(true)) platform::PostMessage(self, WM_DEVICES_CHANGED, 0, 0);
    });

    // The camera of the last run, or the one named on the command line.
    StartWithStoredCamera(devices);

    StartShortcuts();

    // The web server, when the stored settings ask for it.
    LoadRemoteSettings(m_remote);
    if (m_remote.server) StartServerOrSay();
    LoadViscaSettings(m_viscaSettings);
    if (m_viscaSettings.on) StartViscaOrSay();
    RefreshTrayMenu();
    m_initialised = true;
    return true;
}

void CMyMainWindow::StartServerOrSay() {
    if (simple_http_server::StartHttpServer(static_cast<std::uint16_t>(m_remote.port))) return;
    m_remote.server = 0;
    MessageBox(GetSafeHwnd(), WithReason(kServerCannotStartText, simple_http_server::LastStartError()), AppName,
               MB_ICONEXCLAMATION);
}

void CMyMainWindow::ApplyVisca(const ViscaSettings& visca) {
    // A listener on the same address and port keeps running: a controller's drive or held zoom goes on.
    const bool same = visca.port == m_viscaSettings.port &&
                      std::strncmp(visca.address, m_viscaSettings.address, sizeof visca.address) == 0;
    m_viscaSettings = visca;
    if (!m_viscaSettings.on) {
        m_visca.Stop();
    } else if (!(m_visca.IsRunning() && same)) {
        StartViscaOrSay();
    }
}

void CMyMainWindow::StartViscaOrSay() {
    const std::string address(m_viscaSettings.address, strnlen(m_viscaSettings.address, sizeof m_viscaSettings.address));
    std::string why;
    if (m_visca.Start(address, static_cast<std::uint16_t>(m_viscaSettings.port), &why)) return;
    const std::string text = std::string(kViscaCannotStartText) + "\n(" + address + " port " +
                             std::to_string(m_viscaSettings.port) + ": " + why + ")";
    std::fprintf(stderr, "vistrelo: %s\n", text.c_str());
    MessageBox(GetSafeHwnd(), text.c_str(), AppName, MB_ICONEXCLAMATION);
}

LRESULT CMyMainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GRAPH_EVENT:
        if (m_graph) m_graph->HandleGraphEvents(static_cast<LONG_PTR>(lParam), this, &CMyMainWindow::OnGraphEvent);
        return 0;
    case WM_TIMER:
        if (wParam == kLostPictureTimerId) FeedLostPicture();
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
    case WM_DEVICES_CHANGED:
        OnDevicesChanged();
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
                         id == ID_REMOTE_SETTINGS || id == ID_ABOUT || id == ID_CLOSE || id == ID_SHORTCUTS;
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
    case ID_SHORTCUTS: OnShortcuts(); break;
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

void CMyMainWindow::StartShortcuts() {
    // Without a display there are no keys to catch, and a window test's
    // offscreen screen must not reach for the user's desktop.
    if (m_options.headless || QGuiApplication::platformName() == "offscreen" || !m_dashboard) return;
    CZoomPanel* panel = m_dashboard.get();
    m_shortcuts = std::make_unique<DashboardShortcuts>(
        [panel](int vk, bool pressed, bool repeat) { panel->ShortcutKey(vk, pressed, repeat); },
        [](auto chosen) {
            ui::ChooseGlobalShortcuts(QDBusConnection::sessionBus(), {}, ui::X11GrabsSeeKeys(), std::move(chosen));
        });
    m_shortcuts->Start();
}

void CMyMainWindow::OnShortcuts() {
    if (!m_shortcuts) {
        MessageBox(GetSafeHwnd(), kNoShortcutsText, AppName, MB_ICONEXCLAMATION);
        return;
    }
    SetBusy(true);
    CShortcutsDialog dialog(*m_shortcuts);
    dialog.exec();
    SetBusy(false);
}

void CMyMainWindow::OnPreset(PresetAction action, int number) {
    // Through the Dashboard, which tells the user of a refusal as for its own keys.
    if (m_dashboard) m_dashboard->SendMessage(WM_DASH_PRESET, action, number);
}

void CMyMainWindow::SetBusy(bool busy) {
    m_busy = busy ? 1 : 0;
    RefreshTrayMenu();
    if (!busy && std::exchange(m_devicesChangeDeferred, false)) PostMessage(WM_DEVICES_CHANGED);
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
        CRemoteSettings dialog(m_remote, m_viscaSettings);
        if (dialog.DoModal() != IDOK) {
            SetBusy(false);
            return;
        }
        m_remote = dialog.Settings();
        ApplyVisca(dialog.Visca());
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
    // empty ones, so the records are saved for an initialised window only.
    if (m_initialised) SaveRecords();
    DestroyWindows();
}

void CMyMainWindow::SaveRecords() {
    // A remembered camera that never showed up is written back as it was stored.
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
    // The monitor and the web server stop; then the remote record is saved.
    StopMonitor();
    if (simple_http_server::IsRunning()) simple_http_server::StopHttpServer();
    m_visca.Stop();
    SaveRemoteSettings(m_remote);
}

void CMyMainWindow::DestroyWindows() {
    // No news of devices reaches a window on its way out.
    capture::UnsubscribeDeviceChanges(m_deviceChanges);
    m_deviceChanges = 0;
    StopMonitor();
    if (simple_http_server::IsRunning()) simple_http_server::StopHttpServer();
    m_visca.Stop();
    remote::PublishRemoteSettings(nullptr);
    // The mount service's channel.
    ReleaseMountClient();
    // The preview goes out of sight before the windows go.
    if (m_cameraTest) m_cameraTest->hide();
    // The windows that live as long as the program.
    m_shortcuts.reset();  // its keys go to the Dashboard
    if (m_dashboard) m_dashboard->DestroyPanel();
    m_dashboard.reset();
    m_zoomOptions.reset();
    m_hint.reset();
    m_lostAlert.reset();
    // The command layer lets go of the camera's zoom and stops.
    if (m_graph) m_graph->SetZoomCallback(nullptr, nullptr);
    m_ptz.ReleaseZoomDevice();
    m_ptz.Stop();
    // The graph, after everything that reads it.
    EndCameraLost();
    m_graphForMonitor = nullptr;
    if (m_cameraTest) m_cameraTest->SetGraph(nullptr);
    m_graph.reset();
    m_cameraTest.reset();
    // The tray icon last.
    m_trayIcon.reset();
    m_trayMenu.reset();
}
