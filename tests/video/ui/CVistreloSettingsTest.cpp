// The output settings dialog under the offscreen platform, on simulated
// cameras and the real command layer, and its After-OK steps run from the
// camera test window.
#include "video/ui/CVistreloSettings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <functional>

#include "app/dialogs/DialogFixture.h"
#include "store/SettingsStore.h"
#include "platform/registry/Registry.h"
#include "platform/ui/CWnd.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "settings/CSettings.h"
#include "support/QtWait.h"
#include "video/CaptureGlobals.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"
#include "video/ui/RunVistreloSettings.h"

using namespace platform;

namespace {

// The fixture's settings and the fresh copy used to check the saved values share this key.
constexpr const char* kVideoSourceKey = "Software\\Quorvanta\\Vistrelo\\VideoSource";
// Name and path have to match the simulated devices below, or the graph would not find its camera.
const DeviceRecord kCamera{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};

// A webcam with two YUY2 sizes, 5 to 30 frames a second, and an MJPG size.
std::string TwoSubtypeWebcam() {
    // Intervals count 100 ns units: 333333 is 30 frames a second and 2000000 is 5. MJPG gives no
    // maximum interval, so it offers the single rate of 30.
    return R"({"friendly_name": "Sim Cam", "device_path": "sim:cam", "capabilities": [
        {"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333, "max_frame_interval": 2000000},
        {"subtype": "YUY2", "width": 320, "height": 240, "min_frame_interval": 333333, "max_frame_interval": 2000000},
        {"subtype": "MJPG", "width": 1280, "height": 720, "min_frame_interval": 333333}]})";
}
// Sizes 160..640 x 120..480 in steps of 8: width and height lists.
std::string RangeWebcam() {
    // A size range instead of fixed sizes puts the dialog into custom mode. The steps give (640 -
    // 160) / 8 + 1 = 61 widths and (480 - 120) / 8 + 1 = 46 heights.
    return R"({"friendly_name": "Sim Cam", "device_path": "sim:cam", "capabilities": [
        {"subtype": "YUY2", "min_width": 160, "max_width": 640, "min_height": 120, "max_height": 480,
         "granularity_x": 8, "granularity_y": 8, "min_frame_interval": 333333, "max_frame_interval": 666666}]})";
}

std::vector<std::string> Entries(QComboBox* list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->count(); ++i) entries.push_back(list->itemText(i).toStdString());
    return entries;
}

// Counts refresh requests alone, so other messages reaching the window do not disturb the checks.
class Receiver : public ui::CWnd {
public:
    int refreshes = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_REFRESH_ZOOM_TEXT) ++refreshes;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Holds what the dialog works on: the settings tree, the zoom wrapper and the graph. A test
// installs a camera with Camera() if it needs one, opens the dialog with Open(), acts on its
// controls, and then reads the results from the dialog, the graph or the saved settings.
class OutputSettings : public test::DialogFixture {
protected:
    void SetUp() override {
        settings.SetKey(HKEY_CURRENT_USER, kVideoSourceKey);
        // Collects message boxes and answers them with OK, so a complaint from the dialog does not
        // block the test and its text can be checked.
        SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
            boxes.push_back(box);
            return IDOK;
        });
        ASSERT_TRUE(ptz.Start());
    }
    // The dialog goes first because it holds pointers to the graph and the zoom wrapper. The
    // output size is a global, so it is put back to the default that later tests start from.
    void TearDown() override {
        dialog.reset();
        graph.SetState(GRAPH_STOPPED);
        ptz.Stop();
        OutputWidth = kDefaultOutputWidth;
        OutputHeight = kDefaultOutputHeight;
    }
    // The camera's graph, built and running, as the main window keeps it.
    void Camera(const std::string& device) {
        Install({device});
        ASSERT_TRUE(graph.CreateGraph(kCamera, false));
        ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
        // The graph gets the same settings object the tests inspect, and gets it before it is
        // built.
        graph.SetVideoSourceSettings(&settings);
        ASSERT_TRUE(graph.BuildGraph(false));
        ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    }
    // A second call replaces the earlier dialog with one filled afresh. Without the graph the
    // dialog has no camera to ask and falls back on its built-in lists.
    void Open(bool withGraph = true) {
        dialog = std::make_unique<CVistreloSettings>();
        if (withGraph) dialog->SetGraph(&graph);
        dialog->SetPanTiltZoom(&ptz);
        ASSERT_TRUE(dialog->Create());
        dialog->show();
    }
    QComboBox* List(int id) const { return dialog->Item<QComboBox>(id); }
    bool Enabled(int id) const { return dialog->GetDlgItem(id)->isEnabled(); }
    bool Shown(int id) const { return dialog->GetDlgItem(id)->isVisible(); }
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so it
    // is sent by hand to run the dialog's handler. Tests that call setCurrentIndex alone change
    // the entry without that handler.
    void Choose(int id, int entry) {
        List(id)->setCurrentIndex(entry);
        emit List(id)->activated(entry);
    }
    void Click(int id) { dialog->Item<QAbstractButton>(id)->click(); }

    // The dialog is declared after the objects it points to, so it is also destroyed before them.
    CSettings settings;
    PanTiltZoomWrapper ptz;
    dshow graph;
    std::unique_ptr<CVistreloSettings> dialog;
    std::vector<MessageBoxRequest> boxes;
};

}  // namespace

TEST_F(OutputSettings, OpensWithTheTwelveOutputSizesAndTheBuiltInRatesWithoutACamera) {
    OutputWidth = 800;
    OutputHeight = 600;
    Open(false);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Vistrelo Settings");
    EXPECT_EQ(Entries(List(IDC_OUTPUT_SIZE)),
              (std::vector<std::string>{"160 x 120", "176 x 144", "320 x 240", "352 x 288", "640 x 480", "704 x 576",
                                        "720 x 240", "720 x 288", "720 x 480", "720 x 576", "720p HD", "1080p HD"}));
    EXPECT_EQ(List(IDC_OUTPUT_SIZE)->currentIndex(), 0) << "800 x 600 is no choice: the first";
    // The built-in rates are whole numbers; rates read from a camera are written with two
    // decimals, such as "30.00".
    EXPECT_EQ(Entries(List(IDC_FRAMERATE)), (std::vector<std::string>{"5", "10", "15", "20", "25", "30"}));
    EXPECT_EQ(List(IDC_STREAM_TYPE)->count(), 0);
    EXPECT_FALSE(dialog->FormatChanged());

    // Entry 10 is "720p HD", whose text holds no width and height, yet it has to yield 1280 x 720.
    Choose(IDC_OUTPUT_SIZE, 10);
    Click(IDOK);
    EXPECT_FALSE(dialog->isVisible());
    // OK hides the dialog but does not destroy it, so its results can still be read.
    EXPECT_EQ(dialog->OutputWidth(), 1280);
    EXPECT_EQ(dialog->OutputHeight(), 720);
    EXPECT_FALSE(dialog->FormatStored());
}

TEST_F(OutputSettings, DeviceZoomDecidesWhetherStretchingOrTheQualityCanBeChosen) {
    // Digital zoom: the quality counts, stretching does not.
    ptz.SetZoomQuality(1);
    ptz.SetFitHeight(true);
    Open(false);
    EXPECT_FALSE(Enabled(IDC_SCALE_VIDEO));
    for (int id : {IDC_ZOOM_QUALITY_LABEL, IDC_QUALITY_LOW, IDC_QUALITY_HIGH}) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(dialog->IsDlgButtonChecked(IDC_QUALITY_HIGH));
    EXPECT_TRUE(dialog->IsDlgButtonChecked(IDC_SCALE_VIDEO));
    EXPECT_FALSE(Shown(IDC_SCALE_WARNING)) << "no warning without device zoom";

    // A camcorder's optical zoom in use: the other way round.
    Install({test::SimDevice("DV Cam", "sim:dv", "dv_camcorder")});
    // The camcorder has to be installed and chosen before the zoom method, which then counts as
    // device zoom.
    ptz.SetZoomDevice(DeviceRecord{"DV Cam", "sim:dv", 0, DEVTYPE_PATH});
    ASSERT_TRUE(ptz.SetZoomMethod(ZOOM_IEEE1394));
    ASSERT_TRUE(ptz.HasDeviceZoom());
    ptz.SetZoomQuality(0);
    // The controls are set from the zoom wrapper on opening, so a new dialog is needed to see the
    // changed zoom.
    Open(false);
    EXPECT_TRUE(Enabled(IDC_SCALE_VIDEO));
    for (int id : {IDC_ZOOM_QUALITY_LABEL, IDC_QUALITY_LOW, IDC_QUALITY_HIGH}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(dialog->IsDlgButtonChecked(IDC_QUALITY_LOW));
    // The warning needs both device zoom and a ticked box. The box was ticked above without device
    // zoom and no warning showed.
    EXPECT_TRUE(Shown(IDC_SCALE_WARNING));
    // The box starts ticked from SetFitHeight(true), so one click clears it.
    Click(IDC_SCALE_VIDEO);
    EXPECT_FALSE(Shown(IDC_SCALE_WARNING)) << "the warning follows the check box";
    Click(IDOK);
    EXPECT_FALSE(dialog->ScaleVideo());
    EXPECT_EQ(dialog->Quality(), 0);
}

TEST_F(OutputSettings, FillsFromTheCameraAndRefillsOnAStreamTypeChange) {
    Camera(TwoSubtypeWebcam());
    Open();
    EXPECT_EQ(Entries(List(IDC_STREAM_TYPE)), (std::vector<std::string>{"YUY2", "MJPG"}));
    EXPECT_EQ(List(IDC_STREAM_TYPE)->currentIndex(), 0);
    // The list is sorted by size, though the camera names 640 x 480 first. The current size is
    // therefore entry 1, not entry 0.
    EXPECT_EQ(Entries(List(IDC_RESOLUTION)), (std::vector<std::string>{"320 x 240", "640 x 480"}));
    EXPECT_EQ(List(IDC_RESOLUTION)->currentText().toStdString(), "640 x 480") << "the camera's current size";
    // Whole rates from 5 to 30 make 30 - 5 + 1 = 26 entries, so entry 5 is "10.00".
    EXPECT_EQ(List(IDC_FRAMERATE)->count(), 26);
    EXPECT_EQ(List(IDC_FRAMERATE)->currentText().toStdString(), "30.00") << "the last rate";
    EXPECT_FALSE(dialog->CustomMode());
    EXPECT_FALSE(dialog->FormatChanged()) << "opening clears the flag";
    EXPECT_FALSE(Shown(IDC_SOURCE_WIDTH));

    // The other lists depend on the stream type and are refilled for MJPG alone, with its one size
    // and one rate.
    Choose(IDC_STREAM_TYPE, 1);
    EXPECT_EQ(Entries(List(IDC_RESOLUTION)), (std::vector<std::string>{"1280 x 720"}));
    EXPECT_EQ(Entries(List(IDC_FRAMERATE)), (std::vector<std::string>{"30.00"}));
    EXPECT_TRUE(dialog->FormatChanged());
}

TEST_F(OutputSettings, AFrameRateAloneStoresNothingWhileAResolutionIsStoredAndApplied) {
    Camera(TwoSubtypeWebcam());
    Open();
    Choose(IDC_FRAMERATE, 5);
    Click(IDOK);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->FormatStored());
    // Looks in the live settings tree, so even an unsaved change would be noticed.
    EXPECT_EQ(settings.Find(kResolutionXOption), nullptr) << "nothing about the capture format was written";

    Open();
    Choose(IDC_RESOLUTION, 0);
    Choose(IDC_FRAMERATE, 5);  // "10.00"
    Click(IDOK);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->FormatStored());
    EXPECT_EQ(graph.State(), GRAPH_RUNNING) << "stopped for the apply, then run again";
    // A second object loaded from the registry proves that the format was saved and not just set
    // in memory. Load returns 0 on success.
    CSettings reloaded;
    reloaded.SetKey(HKEY_CURRENT_USER, kVideoSourceKey);
    ASSERT_EQ(reloaded.Load(), 0) << "the tree was saved";
    const std::optional<StoredStreamFormat> stored = ReadStreamFormat(&reloaded);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 320);
    EXPECT_EQ(stored->height, 240);
    // 10 frames a second is 10000000 / 10 = 1000000 units of 100 ns.
    EXPECT_EQ(stored->frameInterval, 1000000);
    EXPECT_EQ(stored->subtype, MEDIASUBTYPE_YUY2);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OutputSettings, CustomModeAsksForTheMissingWidthOrHeight) {
    Camera(RangeWebcam());
    Open();
    ASSERT_TRUE(dialog->CustomMode());
    EXPECT_FALSE(Shown(IDC_RESOLUTION));
    for (int id : {IDC_SOURCE_WIDTH, IDC_SOURCE_X, IDC_SOURCE_HEIGHT}) EXPECT_TRUE(Shown(id)) << id;
    EXPECT_EQ(dialog->GetDlgItem(IDC_SOURCE_WIDTH)->pos(), dialog->GetDlgItem(IDC_RESOLUTION)->pos())
        << "the width list stands where the resolution list was";
    EXPECT_EQ(List(IDC_SOURCE_WIDTH)->currentText().toStdString(), "640");
    EXPECT_EQ(List(IDC_SOURCE_HEIGHT)->currentText().toStdString(), "480");

    // 168 wide: no height keeps the 640 x 480 shape, so none is chosen.
    Choose(IDC_SOURCE_WIDTH, 1);
    EXPECT_EQ(List(IDC_SOURCE_WIDTH)->currentText().toStdString(), "168");
    EXPECT_EQ(List(IDC_SOURCE_HEIGHT)->count(), 46);
    EXPECT_EQ(List(IDC_SOURCE_HEIGHT)->currentIndex(), -1);
    Click(IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please select the height of the video source.");
    EXPECT_EQ(boxes[0].caption, "INVALID INPUT");
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";

    // Clears the width without running the handler, so the height stays empty too. One box asking
    // for the width shows that the width is checked first.
    List(IDC_SOURCE_WIDTH)->setCurrentIndex(-1);
    Click(IDOK);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Please select the width of the video source.");

    // 160 + 20 x 8 = 320, and 320 x 480 / 640 = 240 is on the height grid, so both lists are set
    // and OK goes through.
    Choose(IDC_SOURCE_WIDTH, 20);  // 320: the shape gives 240
    EXPECT_EQ(List(IDC_SOURCE_HEIGHT)->currentText().toStdString(), "240");
    Click(IDOK);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(OutputSettings, ListModeAsksForAResolutionAndAMissingRateKeepsTheDialogOpenSilently) {
    Camera(TwoSubtypeWebcam());
    Open();
    // The choice counts as a change by the user, so OK has to store a format. Clearing the list
    // afterwards then leaves that format without a size.
    Choose(IDC_RESOLUTION, 1);
    List(IDC_RESOLUTION)->setCurrentIndex(-1);
    Click(IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please select the resolution of the video source.");
    EXPECT_EQ(boxes[0].caption, "INVALID INPUT");
    EXPECT_TRUE(dialog->isVisible());

    Choose(IDC_RESOLUTION, 1);
    List(IDC_FRAMERATE)->setCurrentIndex(-1);
    Click(IDOK);
    // The count stays at the one box from the missing resolution, so the missing rate was refused
    // without a message.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(dialog->isVisible());
}

// After OK, as the camera test window's "Vistrelo Settings" runs it.
class AfterOk : public OutputSettings {
protected:
    // The base prepares the settings and zoom first, since Camera() hands the settings to the
    // graph. The window then shares that running graph and the zoom wrapper with the dialog it
    // will open.
    void SetUp() override {
        OutputSettings::SetUp();
        Camera(TwoSubtypeWebcam());
        window.SetDevice(kCamera);
        window.SetGraph(&graph);
        window.SetPanTiltZoom(&ptz);
        window.SetNotifyWindow(receiver.GetSafeHwnd());
        ASSERT_TRUE(window.Create());
        window.show();
    }
    void TearDown() override {
        // The window releases the graph before the base class stops it.
        window.SetGraph(nullptr);
        OutputSettings::TearDown();
    }
    // Clicks "Vistrelo Settings" and answers the modal dialog with `answer`.
    bool Run(std::function<void(CVistreloSettings&)> answer) {
        bool answered = false;
        // The click further down does not return while the modal dialog is open, so the answer is
        // queued first and runs inside the dialog's event loop. `answer` has to close the dialog,
        // or the click would not return.
        QTimer::singleShot(0, [&] {
            CVistreloSettings* open = nullptr;
            // The cast gives null while no modal widget, or a different one, is active, so pumping
            // goes on until the dialog is up. On a timeout `answered` stays false and the caller's
            // ASSERT fails.
            if (!test::PumpUntil([&] { return (open = dynamic_cast<CVistreloSettings*>(QApplication::activeModalWidget())); }))
                return;
            answer(*open);
            answered = true;
        });
        window.Item<QAbstractButton>(IDC_VISTRELO_SETTINGS)->click();
        return answered;
    }
    // Does for the modal dialog what Choose does for the fixture's own: selects the entry, then
    // sends the signal of a user's choice.
    static void Pick(CVistreloSettings& d, int id, int entry) {
        d.Item<QComboBox>(id)->setCurrentIndex(entry);
        emit d.Item<QComboBox>(id)->activated(entry);
    }

    // Declared before the window, so the notify window outlives the window that posts to it.
    Receiver receiver;
    CCameraTest window{true};
};

TEST_F(AfterOk, ANewOutputSizeIsSavedAndRebuildsTheGraphAndRefitsThePreview) {
    ASSERT_TRUE(Run([](CVistreloSettings& d) {
        Pick(d, IDC_OUTPUT_SIZE, 4);  // 640 x 480
        d.Item<QAbstractButton>(IDC_QUALITY_HIGH)->click();
        d.Item<QAbstractButton>(IDOK)->click();
    }));
    EXPECT_EQ(OutputWidth, 640);
    EXPECT_EQ(OutputHeight, 480);
    EXPECT_EQ(ptz.GetZoomQuality(), 1);
    // Starting values that no saved setting here would have, so the comparison shows that all four
    // were really loaded. Scale is 0 because the stretch box was left unticked.
    std::int32_t w = 0, h = 0, scale = -1, quality = -1;
    LoadSplitterSettings(w, h, scale, quality);
    EXPECT_EQ(std::vector<int>({w, h, scale, quality}), std::vector<int>({640, 480, 0, 1}));
    int outW = 0, outH = 0;
    ASSERT_TRUE(graph.GetOutputSize(outW, outH));
    EXPECT_EQ(QSize(outW, outH), QSize(640, 480)) << "the rebuilt graph delivers the new size";
    EXPECT_EQ(graph.State(), GRAPH_RUNNING);
    EXPECT_EQ(window.size(), QSize(680, 570)) << "fitted: 40 wider and 90 higher than the video";
    EXPECT_TRUE(test::PumpUntil([&] { return receiver.refreshes == 1; }));
}

TEST_F(AfterOk, TheSameOutputSizeDoesNotRebuild) {
    const QSize before = window.size();
    ASSERT_TRUE(Run([](CVistreloSettings& d) {
        // Entry 2 equals the default size the graph was built with, so there is nothing to rebuild
        // for.
        Pick(d, IDC_OUTPUT_SIZE, 2);  // 320 x 240 again
        d.Item<QAbstractButton>(IDOK)->click();
    }));
    std::int32_t w = 0, h = 0, scale = -1, quality = -1;
    LoadSplitterSettings(w, h, scale, quality);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({320, 240})) << "still saved";
    // A rebuild would post the refresh; a later post of our own arrives after it would have.
    PostMessage(receiver.GetSafeHwnd(), WM_REFRESH_ZOOM_TEXT, 0, 0);
    ASSERT_TRUE(test::PumpUntil([&] { return receiver.refreshes >= 1; }));
    EXPECT_EQ(receiver.refreshes, 1);
    EXPECT_EQ(window.size(), before);
}

TEST_F(AfterOk, ANewCaptureFormatReachesTheCameraAtTheSameOutputSize) {
    ASSERT_TRUE(Run([](CVistreloSettings& d) {
        // Changes the capture format and leaves the output size alone, so the new camera size has
        // to come from the stored format and not from an output change.
        Pick(d, IDC_RESOLUTION, 0);  // 320 x 240
        d.Item<QAbstractButton>(IDOK)->click();
    }));
    EXPECT_EQ(CaptureWidth, 320);
    EXPECT_EQ(CaptureHeight, 240);
    EXPECT_EQ(graph.State(), GRAPH_RUNNING);
}

TEST_F(AfterOk, CancelChangesNothing) {
    ASSERT_TRUE(Run([](CVistreloSettings& d) {
        Pick(d, IDC_OUTPUT_SIZE, 4);
        d.Item<QAbstractButton>(IDCANCEL)->click();
    }));
    EXPECT_EQ(OutputWidth, 320);
    std::int32_t w = 0, h = 0, scale = 0, quality = 0;
    // The zeros passed in must come back as the default width. Were the cancelled choice saved,
    // this would read 640.
    LoadSplitterSettings(w, h, scale, quality);
    EXPECT_EQ(w, 320) << "the default: nothing was saved";
}
