// Writes the Dashboard in its states as pictures, for the README:
//   dashboard_shots OUTPUT_FOLDER
// dashboard-no-camera.png, dashboard-digital-zoom.png, dashboard-camcorder.png,
// dashboard-mount-1.9.png. Run under the offscreen platform or a display;
// the panel draws itself, so both give the same pixels. The panel loads and
// saves the snapshot settings, so run it with a throw-away XDG_CONFIG_HOME.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <functional>
#include <string>

#include "dashboard/CZoomPanel.h"
#include "dashboard/IDashboardCommands.h"

namespace {

// A command layer that only answers, in the state of one picture.
class StateCommands : public IDashboardCommands {
public:
    // The defaults describe the shot without a camera, so each state function sets only what its
    // own picture changes.
    std::string zoomText = "100%";
    float zoom = 1.0f;
    bool autoFocus = false, focusControl = false, deviceZoom = false, fireWire = false, canPanTilt = false;
    int record = -1;
    std::string version;

    void ZoomStart(int) override {}
    void ZoomStop() override {}
    void ZoomStopAfterOneStep() override {}
    void ZoomHome() override {}
    std::string GetZoomText() override { return zoomText; }
    void SetDigitalZoom(float factor) override { zoom = factor; }
    float GetDigitalZoom() override { return zoom; }
    void FocusNear() override {}
    void FocusFar() override {}
    void FocusStop() override {}
    void SetAutoFocus(bool) override {}
    void SetRecord(bool) override {}
    bool GetAutoFocusState() override { return autoFocus; }
    int GetRecordState() override { return record; }
    bool HasFocusControl() override { return focusControl; }
    bool HasDeviceZoom() override { return deviceZoom; }
    bool IsFireWireZoomActive() override { return fireWire; }
    bool CanPanTilt() override { return canPanTilt; }
    void PanLeft(int) override {}
    void PanRight(int) override {}
    void TiltUp(int) override {}
    void TiltDown(int) override {}
    void PanTiltHome() override {}
    void PadMove(int, int) override {}
    void AimBy(int, int) override {}
    void MoveTo(int, int) override {}
    std::string MountVersion() override { return version; }
};

// One picture to write: its file name, whether the panel gets a camera, and a function that puts
// the command layer in the wanted state before the panel is created.
struct Shot {
    const char* file;
    bool camera;
    std::function<void(StateCommands&)> state;
};

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when the folder or a panel cannot be made or at
// least one picture could not be saved, 0 when all were written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dashboard_shots OUTPUT_FOLDER\n");
        return 2;
    }
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Makes the folder with its missing parents; one that already exists counts as success.
    if (!folder.mkpath(".")) return 1;
    const Shot shots[] = {
        {"dashboard-no-camera.png", false, [](StateCommands&) {}},
        {"dashboard-digital-zoom.png", true,
         [](StateCommands& c) {
             c.zoom = 1.5f;
             c.zoomText = "150%";
             c.canPanTilt = true;
         }},
        {"dashboard-camcorder.png", true,
         [](StateCommands& c) {
             c.fireWire = c.deviceZoom = c.focusControl = c.canPanTilt = true;
             c.record = 1;
             c.zoomText = "optical";
         }},
        {"dashboard-mount-1.9.png", true,
         [](StateCommands& c) {
             c.deviceZoom = c.canPanTilt = true;
             c.version = "1.9";
             c.zoomText = "42%";
         }},
    };
    int failures = 0;
    for (const Shot& shot : shots) {
        // Commands, camera and panel are made anew for each shot, so no state carries over in
        // them. The panel gets pointers to the other two and is declared last, so it is destroyed
        // first.
        StateCommands commands;
        shot.state(commands);
        const DeviceRecord camera = shot.camera ? DeviceRecord{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH}
                                                : DeviceRecord{"null", "null", -1, -1};
        CZoomPanel panel;
        if (!panel.Create("Vistrelo", DashboardLinks{nullptr, &camera, nullptr, {}}, &commands)) return 1;
        // SendMessage returns after the panel has handled the message, so the refreshes below come
        // after the device change. No event loop is started here; the direct calls bring the panel
        // up to date before the grab.
        if (shot.camera) panel.SendMessage(platform::WM_DASH_DEVICE, 1, 0);
        panel.RefreshStatus();
        panel.RefreshZoomText();
        const QString path = folder.filePath(QString::fromUtf8(shot.file));
        // A picture that cannot be saved is counted and the next one is still tried, while a
        // failed Create ends the run. The .png ending selects the format.
        if (!panel.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
        panel.DestroyPanel();
    }
    return failures == 0 ? 0 : 1;
}
