// The camera test window under the offscreen platform, on a simulated camera.
#include "video/ui/CCameraTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "dashboard/CVideoDisplay.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/media/CStreamFormatPage.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/OleCreatePropertyFrame.h"
#include "platform/testing/ui/CFakeDesktop.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Desktop.h"
#include "support/QtTestApp.h"
#include "support/SimulatedWebcam.h"
#include "video/CaptureGlobals.h"
#include "video/dshow.h"
#include "video/ui/CPreviewSurface.h"

using namespace platform;
using namespace platform::capture;
using namespace platform::ui;

namespace {

// Upper bound for the QTRY waits, which return as soon as their condition holds, so a long limit
// costs time only when a check fails.
constexpr int kWaitMs = 10000;
const DeviceRecord kCamera{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};

// A webcam with two formats, 640 x 480 first; the stream format page can pick the second.
SimulatedDevice TwoFormatWebcam() {
    SimulatedDevice device =
        test::SimulatedWebcam("Sim Cam", "sim:cam", MEDIASUBTYPE_RGB24, 640, 480, kUnitsPerSecond / 100);
    // Copying the first capability keeps its subtype and timing, so the two formats differ in size
    // alone. Equal minimum and maximum make the size fixed. The order counts: entry 0 is 640 x 480
    // and entry 1 is 320 x 240, and the stream format test picks by that index.
    SimulatedCapability small = device.capabilities.front();
    small.minWidth = small.maxWidth = 320;
    small.minHeight = small.maxHeight = 240;
    device.capabilities.push_back(small);
    return device;
}

// Stands in for the main window. It records each message before passing it on, so a test can check
// both that a notification came and that no other did.
class Receiver : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CameraTestWindow : public ::testing::Test {
protected:
    CameraTestWindow() {
        qputenv("QT_FONT_DPI", "96");
        desktop.work = QRect(0, 0, 1920, 1080);
        SetDesktop(&desktop);
    }
    ~CameraTestWindow() override { SetDesktop(nullptr); }
    void SetUp() override {
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{TwoFormatWebcam()}));
        ASSERT_TRUE(graph.CreateGraph(kCamera, false));
        ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
        ASSERT_TRUE(graph.BuildGraph(false));
    }
    void TearDown() override {
        CMenu::SetPopupPresenter({});
        SetPropertyFramePresenter({});
        window.SetGraph(nullptr);
        graph.SetState(GRAPH_STOPPED);
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
    // Opens the window as the device dialog does, with the preview running.
    void Open() {
        window.SetDevice(kCamera);
        window.SetGraph(&graph);
        ASSERT_TRUE(window.Create());
        window.show();
    }
    // Chooses the settings menu's item `choose` (0: none) and returns the texts shown.
    std::vector<std::string> ChooseFromMenu(int choose) {
        std::vector<std::string> texts;
        CMenu::SetPopupPresenter([&](CMenu& menu, QPoint) {
            for (int id : menu.ItemIds()) texts.push_back(menu.ItemText(id));
            return choose;
        });
        QTest::mouseClick(window.Item<QPushButton>(IDC_CAMERA_SETTINGS), Qt::LeftButton);
        return texts;
    }

    // Where the renderer was told to draw in the preview host.
    QRect PreviewPlace() {
        std::int32_t x, y, w, h;
        QueryAs<IVideoWindow>(graph.Renderer())->GetWindowPosition(&x, &y, &w, &h);
        return {x, y, w, h};
    }

    test::QtTestApp qt;
    platform::testing::CFakeDesktop desktop;
    dshow graph;
    // False makes this the modal kind, whose OK ends DoModal; the persistent kind is merely hidden
    // by OK.
    CCameraTest window{false};
};

}  // namespace

TEST_F(CameraTestWindow, OpeningCaptionsFitsAndRunsThePreviewCentredInTheHost) {
    Open();
    EXPECT_EQ(window.windowTitle().toStdString(), "Vistrelo : Sim Cam");
    EXPECT_EQ(graph.State(), GRAPH_RUNNING);
    EXPECT_EQ(window.size(), QSize(360, 330)) << "320 x 240 output plus 40 and 90";
    auto* renderer = QueryAs<IVideoWindow>(graph.Renderer()).get();
    HWND owner = nullptr;
    renderer->get_Owner(&owner);
    EXPECT_EQ(owner, window.PreviewHost()->GetSafeHwnd());
    std::int32_t x, y, w, h;
    renderer->GetWindowPosition(&x, &y, &w, &h);
    const QSize host = window.PreviewHost()->size();
    EXPECT_EQ(QRect(x, y, w, h), QRect((host.width() - 320) / 2, (host.height() - 240) / 2, 320, 240));

    // The live picture reaches the surface at the renderer's place.
    CPreviewSurface* surface = window.PreviewSurface();
    QTRY_VERIFY_WITH_TIMEOUT(surface->FramesShown() >= 2, kWaitMs);
    EXPECT_EQ(surface->Picture().size(), QSize(320, 240));
    EXPECT_EQ(surface->geometry(), QRect(x, y, w, h));
    EXPECT_TRUE(surface->isVisible());

    // A hidden window fetches no frames: converting them for nobody is not free.
    window.hide();
    ComPtr<IVideoFrameTap> tap = QueryAs<IVideoFrameTap>(graph.Renderer());
    const std::uint64_t shown = surface->FramesShown(), received = tap->FramesReceived();
    QTRY_VERIFY_WITH_TIMEOUT(tap->FramesReceived() >= received + 5, kWaitMs);
    EXPECT_EQ(surface->FramesShown(), shown);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(surface->FramesShown() > shown, kWaitMs);

    window.SetGraph(nullptr);
    EXPECT_FALSE(surface->isVisible()) << "a detached graph is no longer drawn";
}

TEST_F(CameraTestWindow, FitToVideoKeepsTheMinimumWidthAndLeavesAMaximizedWindowAlone) {
    Open();
    const QPoint place = window.pos();
    struct Case {
        int width, height;
        QSize expected;
    };
    // The margins are 40 and 90. 160 wide gives 200, which is raised to the minimum of 350, while
    // the height is simply 120 + 90 = 210. 310 wide lands exactly on 350, and 640 x 480 is past
    // the minimum at 680 x 570.
    for (const Case& c : {Case{160, 120, {350, 210}}, Case{310, 200, {350, 290}}, Case{640, 480, {680, 570}}}) {
        window.FitToVideo(c.width, c.height);
        EXPECT_EQ(window.size(), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(window.pos(), place);
    }
    window.showMaximized();
    // The window system may apply the maximized state later, so the size is taken only once the
    // state is reported.
    QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), kWaitMs);
    const QSize maximized = window.size();
    window.FitToVideo(160, 120);
    EXPECT_EQ(window.size(), maximized);
}

TEST_F(CameraTestWindow, ResizingMovesTheButtonsGrowsTheHostAndRecentresThePreview) {
    Open();
    // Positions and sizes are noted before the resize, because the expectations below are offsets
    // from them.
    const QPoint close = window.GetDlgItem(IDOK)->pos();
    const QPoint camera = window.GetDlgItem(IDC_CAMERA_SETTINGS)->pos();
    const QSize host = window.PreviewHost()->size();
    const QPoint hostCorner = window.PreviewHost()->pos();
    window.resize(window.size() + QSize(100, 60));
    // This wait lets the resize be handled. The checks after it do not wait, so buttons, host and
    // preview have to be moved in the same pass.
    QTRY_COMPARE_WITH_TIMEOUT(window.GetDlgItem(IDOK)->pos(), close + QPoint(100, 60), kWaitMs);
    EXPECT_EQ(window.GetDlgItem(IDC_CAMERA_SETTINGS)->pos(), camera + QPoint(100, 60));
    EXPECT_EQ(window.PreviewHost()->size(), host + QSize(100, 60));
    EXPECT_EQ(window.PreviewHost()->pos(), hostCorner);
    std::int32_t x, y, w, h;
    QueryAs<IVideoWindow>(graph.Renderer())->GetWindowPosition(&x, &y, &w, &h);
    // Centring moves the preview by half the growth: 50 to the right and 30 down.
    EXPECT_EQ(QPoint(x, y), QPoint((host.width() + 100 - 320) / 2, (host.height() + 60 - 240) / 2));
}

TEST_F(CameraTestWindow, SettingsMenuListsTheCameraPageAndTheStreamFormatPageInOrder) {
    Open();
    // The order is relied on elsewhere: the first slot opens the camera page and the slot after it
    // the stream format page.
    EXPECT_EQ(ChooseFromMenu(0), (std::vector<std::string>{"Video Property Settings...", "Video Stream Format..."}));
    EXPECT_EQ(window.SlotTexts().size(), 2u);

    // Without a graph nothing is offered.
    window.SetGraph(nullptr);
    EXPECT_TRUE(ChooseFromMenu(0).empty());
}

TEST_F(CameraTestWindow, TheCameraPageIsShownOverTheWindowWithoutTouchingTheGraph) {
    Open();
    Receiver main;
    window.SetNotifyWindow(main.GetSafeHwnd());
    std::vector<std::string> titles;
    HWND owner = nullptr;
    // Replaces the property dialog and reports it as confirmed. Unlike the stream format page,
    // this page must find the graph still built, which is checked while it is open.
    SetPropertyFramePresenter([&](const PropertyFrameRequest& request) {
        owner = request.owner;
        for (auto& page : request.pages) {
            std::string title;
            page->GetTitle(&title);
            titles.push_back(title);
        }
        EXPECT_TRUE(graph.IsBuilt());
        return S_OK;
    });
    ChooseFromMenu(kFirstSettingsSlot);
    QTRY_COMPARE_WITH_TIMEOUT(titles.size(), 1u, kWaitMs);
    EXPECT_EQ(titles.front(), "Video Proc Amp");
    EXPECT_EQ(owner, window.GetSafeHwnd());
    EXPECT_EQ(graph.State(), GRAPH_RUNNING);
    // Delivers messages already posted; without it an unwanted refresh could still be queued and
    // the check would pass.
    QApplication::processEvents();
    EXPECT_TRUE(main.messages.empty()) << "no rebuild, no refresh";
}

// Confirming the stream format page rebuilds the graph with the new format and puts it back in its state.
TEST_F(CameraTestWindow, AStreamFormatChangeRebuildsTheGraphInTheStateItWasIn) {
    for (GraphState state : {GRAPH_RUNNING, GRAPH_PAUSED}) {
        SCOPED_TRACE(state);
        // The window is opened in the first pass and reused in the second, so the second change
        // starts from the format the first one left.
        if (!window.isVisible()) Open();
        Receiver main;
        window.SetNotifyWindow(main.GetSafeHwnd());
        ASSERT_TRUE(graph.SetState(state));
        // Picks the format not in use, so both passes make a real change: from 640 to entry 1 (320
        // wide), then from 320 back to entry 0.
        const int wanted = CaptureWidth == 640 ? 1 : 0;
        bool shown = false;
        SetPropertyFramePresenter([&](const PropertyFrameRequest& request) {
            shown = true;
            EXPECT_FALSE(graph.IsBuilt()) << "the page is shown with the graph torn down";
            EXPECT_EQ(graph.State(), GRAPH_STOPPED);
            EXPECT_EQ(request.pages.size(), 1u);
            EXPECT_EQ(request.pages[0]->SetFieldValue(0, wanted), S_OK);
            // The new value takes effect through Apply, whose result becomes the frame's answer.
            return request.pages[0]->Apply();
        });
        ChooseFromMenu(kFirstSettingsSlot + 1);
        // The refresh is the sign that the rebuild is over, so the state and size are read after
        // it. The list must then hold that one message and no other.
        QTRY_VERIFY_WITH_TIMEOUT(!main.messages.empty(), kWaitMs);
        EXPECT_TRUE(shown);
        EXPECT_EQ(main.messages, std::vector<UINT>{WM_REFRESH_ZOOM_TEXT});
        EXPECT_TRUE(graph.IsBuilt());
        EXPECT_EQ(graph.State(), state);
        EXPECT_EQ(CaptureWidth, wanted == 1 ? 320 : 640);
    }
}

// 1280 x 800 at scale 2, less a panel: a 640 x 480 output does not fit at full size.
TEST_F(CameraTestWindow, AtASmallWorkAreaTheWindowStaysOnItAndThePreviewIsScaledDown) {
    desktop.work = QRect(0, 0, 640, 385);
    Open();
    const QRect area = desktop.work;
    window.move(200, 100);
    // The output becomes 640 x 480, as after "Vistrelo Settings".
    OutputWidth = 640;
    OutputHeight = 480;
    const bool rebuilt = graph.Rebuild();
    OutputWidth = kDefaultOutputWidth;
    OutputHeight = kDefaultOutputHeight;
    ASSERT_TRUE(rebuilt);
    window.RefitPreview();
    const QRect outer = window.frameGeometry();
    EXPECT_TRUE(area.contains(outer)) << "the window and its frame stay inside the work area";
    EXPECT_EQ(window.pos(), QPoint(0, 0)) << "moved in only as far as needed";
    for (int id : {IDC_VISTRELO_SETTINGS, IDC_CAMERA_SETTINGS, static_cast<int>(IDOK)})
        EXPECT_TRUE(window.rect().contains(window.GetDlgItem(id)->geometry())) << "button " << id << " reachable";
    const QRect place = PreviewPlace();
    const QRect host = window.PreviewHost()->rect();
    EXPECT_TRUE(host.contains(place));
    EXPECT_TRUE(place.width() == host.width() || place.height() == host.height()) << "as large as the host allows";
    EXPECT_NEAR(double(place.width()) / place.height(), 640.0 / 480.0, 0.02) << "in the video's proportions";

    // A window partly off the work area is moved back onto it when shown.
    window.hide();
    desktop.work = QRect(40, 0, 1240, 760);
    window.FitToVideo(640, 480);
    EXPECT_EQ(window.size(), QSize(680, 570)) << "with room enough, the size follows the video";
    EXPECT_EQ(PreviewPlace().size(), QSize(640, 480)) << "a video that fits is drawn at its own size";
    window.move(900, 500);
    window.show();
    EXPECT_TRUE(desktop.work.contains(window.frameGeometry()));
}

// Leaving the stream format page with Cancel rebuilds the graph but changes no
// output size, so a size the user gave the window stays.
TEST_F(CameraTestWindow, CancellingTheStreamFormatPageKeepsTheSizeSetByHand) {
    Open();
    Receiver main;
    window.SetNotifyWindow(main.GetSafeHwnd());
    const QSize byHand = window.size() + QSize(120, 70);
    window.resize(byHand);
    QTRY_COMPARE_WITH_TIMEOUT(window.PreviewHost()->size().width(), byHand.width(), kWaitMs);
    bool shown = false;
    SetPropertyFramePresenter([&](const PropertyFrameRequest&) {
        shown = true;
        return S_OK;  // closed without Apply
    });
    ChooseFromMenu(kFirstSettingsSlot + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!main.messages.empty(), kWaitMs);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.size(), byHand);
    const QSize host = window.PreviewHost()->size();
    EXPECT_EQ(PreviewPlace(), QRect((host.width() - 320) / 2, (host.height() - 240) / 2, 320, 240))
        << "the rebuilt graph's preview is centred in the larger host";
}

TEST_F(CameraTestWindow, ClosingHidesThePersistentWindowAndEndsTheModalOne) {
    CCameraTest persistent(true);
    ASSERT_TRUE(persistent.Create());
    EXPECT_FALSE(persistent.isVisible()) << "built hidden";
    persistent.show();
    QTest::mouseClick(persistent.Item<QPushButton>(IDOK), Qt::LeftButton);
    EXPECT_FALSE(persistent.isVisible());

    window.SetDevice(kCamera);
    window.SetGraph(&graph);
    // DoModal blocks in its own event loop, so the click is queued beforehand and fires once that
    // loop runs. The window was not created first; DoModal sees to that.
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(window.Item<QPushButton>(IDOK), Qt::LeftButton); });
    EXPECT_EQ(window.DoModal(), IDOK);
}

TEST(PreviewSurface, FramesBecomeTopDownImages) {
    // Two rows of one pixel each: the bottom row comes first in a bottom-up frame.
    const std::vector<std::uint8_t> pixels{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};  // red, then blue (blue first in each)
    // A positive height means bottom-up and a negative one top-down. Rows are packed without
    // padding: one pixel of three bytes per row, so two rows need six bytes and the five bytes
    // tested below give a null image.
    const QImage bottomUp = CPreviewSurface::FrameToImage(pixels, 1, 2);
    ASSERT_FALSE(bottomUp.isNull());
    EXPECT_EQ(bottomUp.pixelColor(0, 0), QColor(0, 0, 255)) << "top row is the last in memory";
    EXPECT_EQ(bottomUp.pixelColor(0, 1), QColor(255, 0, 0));
    const QImage topDown = CPreviewSurface::FrameToImage(pixels, 1, -2);
    EXPECT_EQ(topDown.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_TRUE(CPreviewSurface::FrameToImage(std::vector<std::uint8_t>(5), 1, 2).isNull()) << "too few pixels";
}

TEST_F(CameraTestWindow, TheGraphOffersOnlyThePagesTheCameraHasAndRebuildsInItsState) {
    dshow empty;
    // With `query` true the call only asks whether there is a page; with false it would show it.
    // Without a camera both forms must refuse.
    for (bool query : {true, false}) {
        EXPECT_FALSE(empty.ShowCameraPages(nullptr, query)) << "no camera";
        EXPECT_FALSE(empty.ShowStreamFormatPages(nullptr, query));
        EXPECT_FALSE(empty.ShowVfwDialog(1, nullptr, query));
    }
    EXPECT_FALSE(empty.Rebuild());

    EXPECT_TRUE(graph.ShowCameraPages(nullptr, true));
    EXPECT_TRUE(graph.ShowStreamFormatPages(nullptr, true));
    EXPECT_FALSE(graph.ShowTunerPages(nullptr, true));
    EXPECT_FALSE(graph.ShowCrossbarPages(nullptr, true));
    for (int kind : {0, 1, 2}) EXPECT_FALSE(graph.ShowVfwDialog(kind, nullptr, true)) << kind;
    EXPECT_TRUE(graph.IsBuilt()) << "asking changes nothing";

    // Rebuild has to restore whichever state it found, so a stopped graph is built again but not
    // started.
    for (GraphState state : {GRAPH_RUNNING, GRAPH_PAUSED, GRAPH_STOPPED}) {
        ASSERT_TRUE(graph.SetState(state));
        EXPECT_TRUE(graph.Rebuild()) << state;
        EXPECT_TRUE(graph.IsBuilt());
        EXPECT_EQ(graph.State(), state);
    }
    graph.TearDown(nullptr);
    EXPECT_FALSE(graph.Rebuild()) << "a graph that was not built is not rebuilt";
    EXPECT_FALSE(graph.IsBuilt());
}
