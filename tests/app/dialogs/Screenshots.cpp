// Writes pictures of the device dialog, the camera test window with the live
// simulated picture, and the About box into the folder given as argument.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <cstdio>

#include "app/CAboutDlg.h"
#include "app/CLoadVideoDevice.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/DeviceProviders.h"
#include "platform/ui/QtMessagePump.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"
#include "video/ui/CPreviewSurface.h"

namespace {
// Limit in milliseconds for each wait in main. A wait that runs out makes the exit code 1, but the
// picture is still taken.
constexpr int kWaitMs = 10000;
// main repeats the name and path of the second entry in its DeviceRecord, so the two must change
// together.
constexpr const char* kDevices = R"({"devices": [
  {"friendly_name": "Vistrelo", "device_path": "sim:vistrelo", "kind": "virtual_camera",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "USB Video Camera", "device_path": "sim:usb", "kind": "webcam",
   "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333}]},
  {"friendly_name": "DV Camcorder", "device_path": "sim:dv", "kind": "dv_camcorder",
   "capabilities": [{"subtype": "RGB24", "width": 720, "height": 480, "min_frame_interval": 333667}]}]})";

// Grabs the widget as it stands, so the caller first waits for its content. The .png suffix
// selects the image format.
bool Save(QWidget& window, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name) + ".png");
    if (window.grab().save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Must come before the QApplication, which reads it. It fixes the font scaling, so that text
    // sizes in the pictures do not follow the screen.
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    platform::QtMessagePump pump;
    std::vector<platform::capture::SimulatedDevice> devices;
    std::string error;
    if (!platform::capture::ParseSimulation(kDevices, &devices, &error)) return 1;
    platform::DeviceProviders::Add(std::make_shared<platform::capture::CSimulationProvider>(std::move(devices)));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder.path());
    bool ok = true;

    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    dialog.Create();
    dialog.show();
    // The wait stands left of && and so runs even when ok is already false. The Save lines do the
    // same, so one failure does not cost the later pictures.
    ok = QTest::qWaitFor([&] { return dialog.Collected(); }, kWaitMs) && ok;
    ok = Save(dialog, folder, "device-dialog") && ok;

    const DeviceRecord camera{"USB Video Camera", "sim:usb", 0, DEVTYPE_PATH};
    dshow graph;
    CCameraTest test(false);
    test.SetDevice(camera);
    if (graph.CreateGraph(camera, false) && graph.SetCaptureDevice(camera) && graph.BuildGraph(false)) {
        test.SetGraph(&graph);
        test.Create();
        test.show();
        // A few frames in, so the moving pattern has settled into the picture.
        ok = QTest::qWaitFor([&] { return test.PreviewSurface()->FramesShown() >= 5; }, kWaitMs) && ok;
        ok = Save(test, folder, "camera-test") && ok;
        // The window lets go of the graph before the graph stops. graph is also declared before
        // test and is therefore destroyed after it.
        test.SetGraph(nullptr);
        graph.SetState(GRAPH_STOPPED);
    } else {
        // Without a graph only this picture is missing; the About box is still written.
        ok = false;
    }

    CAboutDlg about;
    about.Create();
    about.show();
    QApplication::processEvents();
    ok = Save(about, folder, "about") && ok;
    return ok ? 0 : 1;
}
