// The main window's camera: the choice, load and release of the camera, the
// monitor thread that counts the virtual camera's readers, the graph's
// device-lost event and the cameras that come and go.
#include <QImage>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/CLoadVideoDevice.h"
#include "app/CMyMainWindow.h"
#include "app/CVistreloApp.h"
#include "app/CVideoDevLostAlert.h"
#include "app/CWaitMsg.h"
#include "app/MainWindowIds.h"
#include "art/CameraLostPicture.h"
#include "dashboard/CZoomPanel.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/DeviceError.h"
#include "platform/kernel/ThreadName.h"
#include "platform/message/MessageBox.h"
#include "remote/SharedImage.h"
#include "snapshot/JpegFile.h"
#include "store/AppName.h"
#include "store/CameraSettings.h"
#include "store/RemoteSettings.h"
#include "store/SettingsStore.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"

using namespace platform;

namespace {

// The stored name and path of "no camera".
constexpr const char* kNullText = "null";
// EC_DEVICE_LOST: the graph lost its own camera.
constexpr std::int32_t kDeviceLostEvent = 31;

// The cameras a user may choose (every device but the virtual ones), one an
// indented line, for the messages of headless mode.
std::string CameraList(const std::vector<DeviceRecord>& devices) {
    std::string list;
    for (const DeviceRecord& d : devices)
        if (d.name.find(AppName) == std::string::npos) list += "  " + d.name + "\n";
    return list.empty() ? "  (none)\n" : list;
}

// The art's picture laid out as the frame path's pictures are: 24-bit BGR, rows bottom-up.
std::vector<std::uint8_t> FramePicture(const QImage& art) {
    const QImage rgb = art.convertToFormat(QImage::Format_RGB888);
    const auto rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    std::vector<std::uint8_t> picture(rowBytes * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rowBytes, picture.data() + rowBytes * static_cast<std::size_t>(y));
    snapshot::FlipRows(picture.data(), static_cast<std::uint32_t>(rowBytes), static_cast<std::uint32_t>(rgb.height()));
    snapshot::SwapRedBlue(picture.data(), static_cast<std::uint32_t>(rgb.width()), static_cast<std::uint32_t>(rgb.height()));
    return picture;
}

}  // namespace

DeviceRecord CMyMainWindow::NoCamera() { return DeviceRecord{kNullText, kNullText, -1, -1}; }

void CMyMainWindow::StartWithStoredCamera(const std::vector<DeviceRecord>& devices) {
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
                                        "' is not plugged in; it stays remembered, and loads when it is plugged "
                                        "in\n";
            std::fputs(missing.c_str(), stderr);
            OutputDebugString(missing);
        }
    }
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
        std::fprintf(stderr, "vistrelo: no camera named '%s' yet; it loads when it is plugged in. Cameras found:\n%s",
                     wanted.c_str(), CameraList(devices).c_str());
        m_awaitedChoice = wanted;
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
    // The camera: chosen by the user or the command line, unless an automatic load named it.
    if (!m_autoLoad && !ChooseCamera()) return;
    m_autoLoad = false;
    // From here the camera record is the one to remember, as it loads, fails or is released.
    m_awaitedCamera.reset();
    m_awaitedChoice.clear();
    const std::string cameraName = m_camera.name;

    // The graph from the camera to the virtual camera.
    m_graph = std::make_unique<dshow>();
    m_graph->SetVideoSourceSettings(g_videoSourceSettings);  // the camera's stored capture format, applied at each build
    // Web image requests share an encoding for one frame interval of the camera.
    m_graph->SetFrameIntervalListener([](platform::REFERENCE_TIME frameTime) {
        remote::ServerImage().SetFrameInterval(remote::ImageFrameIntervalMs(frameTime));
    });
    TakeDeviceError();  // only this load's failure counts
    if (!m_graph->CreateGraph(m_virtualCamera, true) || !m_graph->SetCaptureDevice(m_camera) ||
        !m_graph->BuildGraph(true)) {
        LoadFailed(cameraName);
        return;
    }
    m_graph->SetNotifyWindow(GetSafeHwnd(), WM_GRAPH_EVENT, reinterpret_cast<LONG_PTR>(this));

    // The preview, which also sets the graph running.
    if (m_cameraTest) {
        m_cameraTest->SetGraph(m_graph.get());
        m_cameraTest->SetPanTiltZoom(&m_ptz);
        m_cameraTest->StartPreview();
        m_cameraTest->SetCaption(cameraName);
    }
    if (m_graph->State() != GRAPH_RUNNING) m_graph->SetState(GRAPH_RUNNING);

    // The monitor of the virtual camera's readers.
    m_graphForMonitor = m_graph.get();
    if (!StartMonitorThread()) {
        LoadFailed(cameraName);
        return;
    }
    // The digital zoom and the command layer follow this camera.
    m_graph->SetZoomCallback(&PanTiltZoomWrapper::DigitalZoomCallback, &m_ptz);
    m_ptz.SetZoomDevice(m_camera);
    m_ptz.SetCameraDevice(m_camera);
    m_ptz.SetPresetOwner(m_camera.path);

    // The Dashboard names the camera and enables its controls.
    if (m_dashboard) {
        m_dashboard->setWindowTitle(QString::fromStdString(std::string(AppName) + " : " + cameraName));
        m_dashboard->show();
        m_dashboard->PostMessage(WM_DASH_DEVICE, 1);
    }
    // The hint while no application reads the virtual camera.
    if (m_hint && m_graph->Driver() && !m_graph->Driver()->IsVirtualCameraInUse()) {
        m_hint->SetDismissed(false);
        if (!m_options.headless) m_hint->show();
    }
    // A camera kept only for its optical zoom is released again at once.
    if (m_unloadedButUsedForZoom) PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
    std::fprintf(stderr, "vistrelo: camera '%s' loaded\n", cameraName.c_str());
}

void CMyMainWindow::LoadFailed(const std::string& cameraName) {
    m_camera = NoCamera();
    m_unloadedButUsedForZoom = 0;
    m_ptz.ReleaseZoomDevice();
    m_ptz.ReleaseCameraDevice();
    StopMonitor();
    if (m_cameraTest) m_cameraTest->SetGraph(nullptr);
    m_graphForMonitor = nullptr;
    m_graph.reset();
    // The device layer's reason, where it met one, on a line of its own.
    MessageBox(GetSafeHwnd(), WithReason(kCannotInitCameraText, TakeDeviceError()), cameraName,
               MB_OK | MB_ICONEXCLAMATION);
}

void CMyMainWindow::Release() {
    SetBusy(true);
    EndCameraLost();
    StopMonitor();
    SetWatchers(0);
    if (m_cameraTest) m_cameraTest->hide();
    if (m_hint) {
        m_hint->hide();
        m_hint->SetDismissed(false);
    }
    // The camera's own controls go with the camera; a camcorder may stay on for zoom.
    m_ptz.ReleaseCameraDevice();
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
    if (code != kDeviceLostEvent) return;
    if (self->m_lostAlert) {
        std::fprintf(stderr, "vistrelo: video device lost\n");
        if (!self->m_lostAlert->isVisible() && !self->m_options.headless) self->m_lostAlert->show();
    }
    self->OnCameraLost();
}

void CMyMainWindow::OnCameraLost() {
    if (!m_graph || m_cameraLost) return;
    m_cameraLost = true;
    // The device goes at once: a driver can be unloaded, and the camera plugged in again is opened afresh.
    // The command layer's hold on the camera's own controls goes with it.
    m_graph->DropCaptureDevice();
    m_ptz.ReleaseCameraDevice();
    if (!m_graph->GetOutputSize(m_lostWidth, m_lostHeight)) m_lostWidth = m_lostHeight = 0;
    m_lostPicture = FramePicture(art::DrawCameraLostPicture(m_lostWidth, m_lostHeight));
    FeedLostPicture();
    SetTimer(kLostPictureTimerId, kLostPictureIntervalMs);
}

void CMyMainWindow::FeedLostPicture() {
    if (m_graph && m_cameraLost && !m_lostPicture.empty())
        m_graph->ShowStill(m_lostPicture.data(), m_lostWidth, m_lostHeight);
}

void CMyMainWindow::OnDevicesChanged() {
    m_devicesChangePosted = false;
    const std::uint32_t reported = m_devicesReported;
    if (m_busy) {
        // A load posted now would be refused by the busy guard, and the camera missed.
        m_devicesChangeDeferred = true;
        m_deviceChangesHandled = reported;
        return;
    }
    std::vector<DeviceRecord> devices;
    EnumerateDevices(CATEGORY_VIDEO_INPUT, devices);
    if (m_cameraLost) {
        ReloadLostCamera(devices);
    } else if (!m_graph) {
        const std::string remembered = m_awaitedCamera ? m_awaitedCamera->devname : "";
        if (LoadRememberedCameraIfPresent(devices)) {
            std::fprintf(stderr, "vistrelo: the remembered camera '%s' is plugged in; loading it\n", remembered.c_str());
        } else if (!m_awaitedChoice.empty()) {
            for (const DeviceRecord& d : devices) {
                if (d.name != m_awaitedChoice) continue;
                std::fprintf(stderr, "vistrelo: camera '%s' is plugged in; loading it\n", d.name.c_str());
                m_cameraChoice = std::exchange(m_awaitedChoice, std::string());
                PostMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE);
                break;
            }
        }
    }
    m_deviceChangesHandled = reported;
}

bool CMyMainWindow::ReloadLostCamera(const std::vector<DeviceRecord>& devices) {
    // The same camera: its stable path (the by-id link holds the serial number) and its name, whatever the node.
    const auto same = std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
        return d.name == m_camera.name && d.path == m_camera.path;
    });
    if (same == devices.end()) return false;
    m_camera = *same;
    // Only the camera goes back in, in the stored format: the command layer keeps its zoom, and the
    // virtual camera's readers their connection.
    if (!m_graph->ReconnectCaptureDevice(m_camera)) {
        DebugTracef("main window: %s is back but cannot be loaded again\n", m_camera.name.c_str());
        return false;
    }
    EndCameraLost();
    m_ptz.SetCameraDevice(m_camera);
    if (m_cameraTest) m_cameraTest->StartPreview();
    if (m_graph->State() != GRAPH_RUNNING) m_graph->SetState(GRAPH_RUNNING);
    if (m_lostAlert) m_lostAlert->hide();
    char text[600];
    std::snprintf(text, sizeof text, kCameraBackFormat, m_camera.name.c_str());
    std::fprintf(stderr, "vistrelo: %s\n", text);
    OutputDebugString(std::string(text) + "\n");
    if (m_trayIcon) m_trayIcon->showMessage(AppName, QString::fromUtf8(text));
    return true;
}

void CMyMainWindow::EndCameraLost() {
    if (!m_cameraLost) return;
    KillTimer(kLostPictureTimerId);
    m_cameraLost = false;
    m_lostPicture.clear();
}
