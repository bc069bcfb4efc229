// Writes the settings dialogs as pictures, filled from a simulated camcorder
// and simulated mounts of a private tools/swivelrig-service:
//   settings_dialog_shots OUTPUT_FOLDER
// zoom-options.png, zoom-options-camera.png, select-rig.png, remote-settings.png. Run under the
// offscreen platform or a display. The program keeps its registry and the
// service's runtime files in a folder of its own, removed at the end.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "mount/MountClient.h"
#include "mount/SwivelrigServiceProcess.h"
#include "mount/ui/CDialogSelectRig.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/DeviceProviders.h"
#include "platform/ui/QtMessagePump.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/ui/CSelectZoomMethod.h"
#include "remote/ui/CRemoteSettings.h"
#include "support/TempDir.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kDevices = R"({"devices": [
  {"friendly_name": "Vistrelo", "device_path": "sim:vistrelo", "kind": "virtual_camera",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "Sony DCR-TRV900 DV Camcorder", "device_path": "sim:dv", "kind": "dv_camcorder",
   "capabilities": [{"subtype": "dvsd", "width": 720, "height": 480, "min_frame_interval": 333667}]},
  {"friendly_name": "Conference PTZ Webcam", "device_path": "sim:ptz", "kind": "webcam",
   "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333}],
   "camera_controls": {"pan": {"min": -36000, "max": 36000, "step": 3600},
                       "zoom": {"min": 100, "max": 500}}}]})";

// Checks the condition before the deadline, so a condition that already holds succeeds without
// handling an event. Events are handled between checks because the conditions wait for messages
// delivered through this thread's event loop.
template <typename Condition>
bool PumpUntil(Condition condition) {
    QDeadlineTimer deadline(kWaitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Shows the window and handles the pending events before grabbing it, so that it is laid out
// first. Qt takes the picture format from the file's suffix. The path goes to standard output and
// a failure to standard error.
bool Save(QWidget& window, const QDir& folder, const char* file) {
    window.show();
    QCoreApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(file));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    window.hide();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_dialog_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    test::TempDir home("settings-shots");
    setenv("XDG_CONFIG_HOME", (home.str() + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.str() + "/runtime").c_str(), 1);
    for (const char* sub : {"/config", "/runtime"}) {
        const std::filesystem::path folder = home.str() + sub;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    platform::QtMessagePump pump;
    const QDir folder(output);
    if (!folder.mkpath(".")) return 1;

    std::vector<platform::capture::SimulatedDevice> devices;
    std::string error;
    if (!platform::capture::ParseSimulation(kDevices, &devices, &error)) {
        std::fprintf(stderr, "simulation: %s\n", error.c_str());
        return 1;
    }
    platform::DeviceProviders::Add(std::make_shared<platform::capture::CSimulationProvider>(std::move(devices)));

    test::SwivelrigServiceProcess service;
    if (!service.Start({"--mount", "0:1.7:Swivelrig Gantryx LANC", "--mount", "3:1.8:Swivelrig Pro",
                        "--mount", "5::Swivelrig Basic"})) {
        std::fprintf(stderr, "the mount service did not start: %s\n", service.Stderr().c_str());
        return 1;
    }
    if (!CreateMountClient("Vistrelo")) return 1;
    int result = 0;
    {
        PanTiltZoomWrapper ptz;
        ptz.Start();
        ptz.SetZoomDevice(DeviceRecord{"Sony DCR-TRV900 DV Camcorder", "sim:dv", 1, 6});
        CSelectZoomMethod options;
        options.SetPanTiltZoom(&ptz);
        options.Create();
        if (!PumpUntil([&] { return ptz.IsMountZoomAvailable() && options.GetDlgItem(CSelectZoomMethod::kIdMountCommands)->isEnabled(); })) {
            std::fprintf(stderr, "the mount did not become ready\n");
            result = 1;
        }
        ptz.SetZoomMethod(ZOOM_MOUNT);
        options.Refresh();
        if (!Save(options, folder, "zoom-options.png")) result = 1;
        ptz.SetCameraDevice(DeviceRecord{"Conference PTZ Webcam", "sim:ptz", 2, 6});
        ptz.SetZoomMethod(ZOOM_CAMERA);
        options.Refresh();
        if (!Save(options, folder, "zoom-options-camera.png")) result = 1;

        CDialogSelectRig rigs(g_swivelrig);
        rigs.Create();
        if (!Save(rigs, folder, "select-rig.png")) result = 1;

        RemoteSettings record{};
        record.port = 9000;
        record.server = 1;
        record.pan_tilt = record.zoom = record.snap = 1;
        std::strcpy(record.password, "camera");
        CRemoteSettings remote(record);
        remote.Create();
        if (!Save(remote, folder, "remote-settings.png")) result = 1;
        ptz.Stop();
    }
    ReleaseMountClient();
    return result;
}
