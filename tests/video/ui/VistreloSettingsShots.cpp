// Writes pictures of the output settings dialog filled from simulated cameras:
//   vistrelo_settings_shots OUTPUT_FOLDER
// vistrelo-settings.png (a webcam with a few sizes, digital zoom) and
// vistrelo-settings-custom.png (a camera with a size range, the camcorder's
// optical zoom in use). Run under the offscreen platform or a display, with a
// throw-away XDG_CONFIG_HOME (the command layer reads and saves its settings).
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/DeviceProviders.h"
#include "platform/ui/QtMessagePump.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "video/dshow.h"
#include "video/ui/CVistreloSettings.h"

namespace {

// Positions in this list match the third field of the device records in main: 0, 1 and 2. The
// range camera's intervals run from 333667, about 29.97 frames a second, to 40000000, which is one
// frame in four seconds.
constexpr const char* kDevices = R"({"devices": [
  {"friendly_name": "USB Video Camera", "device_path": "sim:usb", "kind": "webcam", "capabilities": [
    {"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333, "max_frame_interval": 2000000},
    {"subtype": "YUY2", "width": 320, "height": 240, "min_frame_interval": 333333, "max_frame_interval": 2000000},
    {"subtype": "MJPG", "width": 1280, "height": 720, "min_frame_interval": 333333}]},
  {"friendly_name": "Range Camera", "device_path": "sim:range", "kind": "webcam", "capabilities": [
    {"subtype": "RGB24", "min_width": 160, "max_width": 640, "min_height": 120, "max_height": 480,
     "granularity_x": 8, "granularity_y": 8, "min_frame_interval": 333667, "max_frame_interval": 40000000}]},
  {"friendly_name": "DV Camcorder", "device_path": "sim:dv", "kind": "dv_camcorder",
   "capabilities": [{"subtype": "RGB24", "width": 720, "height": 480, "min_frame_interval": 333667}]}]})";

// Builds a graph of its own for one camera, fills a dialog from it and saves the dialog's picture.
// A camera that cannot be opened returns false before any picture is written. The dialog is
// declared after the graph, so it is destroyed first.
bool Shoot(const DeviceRecord& camera, PanTiltZoomWrapper& ptz, const QDir& folder, const char* name) {
    dshow graph;
    if (!graph.CreateGraph(camera, false) || !graph.SetCaptureDevice(camera) || !graph.BuildGraph(false)) return false;
    CVistreloSettings dialog;
    dialog.SetGraph(&graph);
    dialog.SetPanTiltZoom(&ptz);
    dialog.Create();
    dialog.show();
    // Lets pending layout and show events run, so the picture has the final arrangement.
    QApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(name));
    const bool saved = dialog.grab().save(path);
    if (!saved) std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    graph.SetState(GRAPH_STOPPED);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Qt reads this when the application starts, so it has to be set before QApplication. A fixed
    // value keeps text sizes independent of the display's own setting.
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    platform::QtMessagePump pump;
    std::vector<platform::capture::SimulatedDevice> devices;
    std::string error;
    if (!platform::capture::ParseSimulation(kDevices, &devices, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Registered before Shoot, whose graphs find their cameras through the providers.
    platform::DeviceProviders::Add(std::make_shared<platform::capture::CSimulationProvider>(std::move(devices)));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too and accepts a folder that already exists.
    QDir().mkpath(folder.path());

    PanTiltZoomWrapper ptz;
    ptz.Start();
    ptz.SetZoomQuality(1);
    bool ok = Shoot({"USB Video Camera", "sim:usb", 0, DEVTYPE_PATH}, ptz, folder, "vistrelo-settings.png");

    // The device is chosen before the method that uses it. With SetFitHeight the stretch box is
    // ticked as well, so the second picture includes the scaling warning.
    ptz.SetZoomDevice({"DV Camcorder", "sim:dv", 2, DEVTYPE_PATH});
    ptz.SetZoomMethod(ZOOM_IEEE1394);
    ptz.SetFitHeight(true);
    // Shoot stands on the left of &&, so the second picture is attempted even if the first failed,
    // and either failure gives exit code 1.
    ok = Shoot({"Range Camera", "sim:range", 1, DEVTYPE_PATH}, ptz, folder, "vistrelo-settings-custom.png") && ok;
    ptz.Stop();
    return ok ? 0 : 1;
}
