#pragma once
// The program's hidden top-level window: the tray icon and its menu, the load
// and release of the camera, the monitor of the virtual camera's users, and
// the owner of every window that lives as long as the program. It follows
// cameras coming and going: an unplugged camera's device is closed and the
// virtual camera shows the "camera lost" picture; the same camera plugged in
// again, or a remembered one plugged in after the start, is loaded by itself.
//
// Thread rule: the user-interface thread, except MonitorLoop (the monitor
// thread), which only reads m_graphForMonitor and posts to this window, and
// the device watch's listener, which only posts.
// Lock rule: none; the fields the other threads touch are atomic.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/AppName.h"
#include "store/CameraSettings.h"
#include "store/RemoteSettings.h"
#include "store/ViscaSettings.h"
#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/kernel/Event.h"
#include "platform/media/IMediaEventSink.h"
#include "platform/ui/CWnd.h"
#include "framing/DeviceFramingStepper.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/PtzFramingMoves.h"
#include "remote/visca/ViscaServer.h"
#include "video/DeviceRecord.h"

class CAboutDlg;
class CCameraTest;
class CSelectZoomMethod;
class CVideoDevLostAlert;
class CWaitMsg;
class CZoomPanel;
class DashboardShortcuts;
class QSystemTrayIcon;
class dshow;
namespace platform::ui {
class CMenu;
}

// How the program was started.
struct MainWindowOptions {
    bool headless = false;     // no display: no dialogs that wait for a user
    std::string cameraChoice;  // --camera NAME: the camera to load, as if chosen in the device dialog
    bool demo = false;         // --demo: a trial on simulated cameras; the exit keeps the stored camera
};

class CMyMainWindow : public platform::ui::CWnd {
public:
    explicit CMyMainWindow(MainWindowOptions options = {});
    ~CMyMainWindow() override;

    // Creation with its initialisation steps; false when the program must end
    // (the reason was shown).
    bool Create();
    // The destroy sequence (also run by the destructor when not run before).
    void Destroy();

    // The camera remembered from the last run that was not plugged in at
    // start: when `devices` (a fresh enumeration) holds it and no camera is
    // loaded, it loads as it would have at start, without the device dialog;
    // true when that load was posted. Start-up calls it once; a device
    // arrival may call it again.
    bool LoadRememberedCameraIfPresent(const std::vector<DeviceRecord>& devices);
    bool AwaitsRememberedCamera() const { return m_awaitedCamera.has_value(); }
    // --camera NAME named no camera yet; it loads when one of that name is plugged in.
    bool AwaitsNamedCamera() const { return !m_awaitedChoice.empty(); }
    // The loaded camera is unplugged: the graph stays, without its device.
    bool CameraLost() const { return m_cameraLost; }
    // How many reports of devices coming and going the window has acted on.
    std::uint32_t DeviceChangesHandled() const { return m_deviceChangesHandled; }

    // The tray menu as the current state makes it.
    std::unique_ptr<platform::ui::CMenu> BuildTrayMenu();

    // State, for the program's tests.
    bool IsBusy() const { return m_busy != 0; }
    bool HasGraph() const { return m_graph != nullptr; }
    const DeviceRecord& Camera() const { return m_camera; }
    const DeviceRecord& VirtualCamera() const { return m_virtualCamera; }
    bool CameraOnlyZoom() const { return m_unloadedButUsedForZoom != 0; }
    CZoomPanel* Dashboard() const { return m_dashboard.get(); }
    CCameraTest* CameraTest() const { return m_cameraTest.get(); }
    CWaitMsg* HintWindow() const { return m_hint.get(); }
    CVideoDevLostAlert* DeviceLostAlert() const { return m_lostAlert.get(); }
    PanTiltZoomWrapper& PanTiltZoom() { return m_ptz; }
    CSelectZoomMethod* ZoomOptions() const { return m_zoomOptions.get(); }
    dshow* Graph() const { return m_graph.get(); }
    bool TrayAvailable() const { return m_trayIcon != nullptr; }
    // The tray icon's tip, also kept where no tray shows it.
    const std::string& TrayTip() const { return m_trayTip; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCommand(int id) override;

private:
    bool Initialise();
    // The initialisation's camera step: the camera named on the command line,
    // the remembered one when `devices` holds it, or the device dialog.
    void StartWithStoredCamera(const std::vector<DeviceRecord>& devices);
    static DeviceRecord NoCamera();
    void OnLoadOrRelease();
    void Load();
    void LoadFailed(const std::string& cameraName);
    void Release();
    bool ChooseCamera();  // step 1 of a load; false: cancelled
    bool StartMonitorThread();
    void StopMonitor();
    void MonitorLoop();
    void OnMonitorHint(bool inUse);
    // The tray tip names how many applications watch (the monitor's count).
    void SetWatchers(std::uint32_t readers);
    void ShowTrayMenu();
    void RefreshTrayMenu();
    void ApplyTrayRules(platform::ui::CMenu& menu);
    void OnShowDashboard();
    void OnVideoDeviceSettings();
    void OnRemoteSettings();
    void OnZoomOptions();
    void OnPreset(PresetAction action, int number);
    void StartShortcuts();
    void OnShortcuts();
    void OnSelectMount();
    void OnHelp();
    void OnAbout();
    void OnClose();
    // Switches the auto-framing; `remember` (a user's choice) stores the new state.
    void SetAutoFraming(bool on, bool remember);
    void StartServerOrSay();
    void StartViscaOrSay();
    // Takes the dialog's listener settings over and starts, restarts or stops the listener.
    void ApplyVisca(const ViscaSettings& visca);
    void SetBusy(bool busy);
    static void OnGraphEvent(std::int32_t code, void* context, platform::LONG_PTR param1, platform::LONG_PTR param2);
    void OnCameraLost();
    void FeedLostPicture();
    void EndCameraLost();
    // A capture device came or went: the lost camera, the remembered one and
    // the one named on the command line are looked for among the devices.
    void OnDevicesChanged();
    // True when the lost camera is among `devices` and loaded again.
    bool ReloadLostCamera(const std::vector<DeviceRecord>& devices);
    void CreateTrayIcon();
    void DestroySteps();
    void SaveRecords();
    void DestroyWindows();

    const MainWindowOptions m_options;
    std::string m_cameraChoice;  // --camera NAME until the first load has used it
    std::string m_awaitedChoice;  // --camera NAME that named no camera yet: loaded when it is plugged in
    // The members in the order of the window's record.
    std::int32_t m_busy = 0;
    std::atomic<bool> m_monitorStop{false};
    std::thread m_monitorThread;
    std::unique_ptr<CCameraTest> m_cameraTest;
    std::unique_ptr<dshow> m_graph;
    DeviceRecord m_camera;
    std::int32_t m_unloadedButUsedForZoom = 0;
    DeviceRecord m_virtualCamera;
    std::unique_ptr<CZoomPanel> m_dashboard;
    std::unique_ptr<DashboardShortcuts> m_shortcuts;  // after the Dashboard, which it sends keys to
    std::unique_ptr<CWaitMsg> m_hint;
    std::unique_ptr<CVideoDevLostAlert> m_lostAlert;
    RemoteSettings m_remote{};
    ViscaSettings m_viscaSettings{};
    // PTZ controllers' VISCA over IP; it sends to the Dashboard, so it stops before the Dashboard goes.
    visca::ViscaServer m_visca;
    bool m_autoLoad = false;
    PanTiltZoomWrapper m_ptz;
    // The auto-framing's steps of a mount or an optical zoom, on a timer of this window.
    PtzFramingMoves m_framingMoves{m_ptz};
    DeviceFramingStepper m_framingStepper{m_framingMoves};
    std::unique_ptr<CSelectZoomMethod> m_zoomOptions;
    // The stored camera while it is remembered but absent; the exit saves it
    // as it was. Cleared when a load begins.
    std::optional<CameraSettings> m_awaitedCamera;

    platform::capture::DeviceChangeSubscription m_deviceChanges = 0;
    std::atomic<bool> m_devicesChangePosted{false};
    std::atomic<std::uint32_t> m_devicesReported{0};  // by the watch's listener
    std::uint32_t m_deviceChangesHandled = 0;
    bool m_devicesChangeDeferred = false;  // a change came while busy: looked at when busy ends
    bool m_cameraLost = false;
    std::vector<std::uint8_t> m_lostPicture;  // 24-bit BGR bottom-up at the output size
    int m_lostWidth = 0, m_lostHeight = 0;

    std::atomic<dshow*> m_graphForMonitor{nullptr};
    platform::Event m_monitorWake{platform::Event::ResetMode::Manual};
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::string m_trayTip = AppName;
    std::unique_ptr<platform::ui::CMenu> m_trayMenu;  // the tray's kept-current menu
    bool m_destroyed = false;
    bool m_created = false;
    bool m_initialised = false;  // every initialisation step ran
};
