// The Dashboard with what it meets in the program: the drawn artwork and the
// real command layer (digital zoom, no camera frames, a recording mount client).
#include <QTest>
#include <thread>

#include "store/SettingsStore.h"
#include "dashboard/CMyButton.h"
#include "dashboard/CMyCheckButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/ZoomPanelFixture.h"
#include "mount/MountClient.h"
#include "platform/ui/MaskRegion.h"
#include "platform/ui/Resources.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/wrapper/FakeSwivelrig.h"
#include "remote/RemoteLinks.h"

using namespace test;
using namespace platform;

namespace {

class RealArt : public PanelTest {
protected:
    RealArt() {
        dashboard::SetBitmapSource({});
        Make();
    }
};

TEST_F(RealArt, EveryControlHasItsTableSizeAndTheShapeOfItsMask) {
    ASSERT_FALSE(ui::LoadBitmapImage(136).isNull()) << "the artwork is compiled in";
    EXPECT_EQ(panel->size(), QSize(136, 114));
    EXPECT_EQ(ui::LoadBitmapImage(253).size(), QSize(136, 114));
    const std::pair<int, QSize> sizes[] = {{0, {11, 11}},  {11, {11, 11}}, {1, {28, 27}},  {2, {28, 27}},
                                           {3, {15, 20}},  {5, {10, 11}},  {6, {16, 16}},  {7, {30, 29}},
                                           {8, {30, 29}},  {12, {16, 16}}};
    for (const auto& [id, size] : sizes) EXPECT_EQ(panel->Button(id)->size(), size) << id;
    EXPECT_EQ(panel->CheckButton(9)->size(), QSize(15, 20));
    EXPECT_EQ(panel->CheckButton(10)->size(), QSize(16, 16));
    EXPECT_EQ(panel->Pad()->size(), QSize(55, 41));

    // Shaped controls: their shape is the mask's, which cuts something away.
    const std::pair<int, int> masks[] = {{1, 167}, {2, 170}, {3, 168}, {7, 165}, {8, 166}};
    for (const auto& [id, mask] : masks) {
        const QRegion shape = panel->Button(id)->Shape();
        EXPECT_EQ(shape, ui::RegionFromMask(ui::LoadBitmapImage(mask))) << id;
        EXPECT_NE(shape, QRegion(panel->Button(id)->rect())) << id;
        EXPECT_FALSE(shape.isEmpty()) << id;
    }
    EXPECT_EQ(panel->CheckButton(9)->Shape(), ui::RegionFromMask(ui::LoadBitmapImage(174)));

    // Each zone holds its own dot, and the zones' test order finds it there.
    for (int direction = 0; direction < CPanTiltButtion::kZoneCount; ++direction) {
        const QPoint dot = CPanTiltButtion::Zones()[static_cast<std::size_t>(direction)].dot;
        EXPECT_EQ(panel->Pad()->ZoneAt(dot + QPoint(1, 1)), direction) << direction;
    }
}

class RealLayer : public DashboardTest {
protected:
    FakeSwivelrig mount;
    Host main;
    std::unique_ptr<PanTiltZoomWrapper> ptz;
    CZoomPanel panel;

    void SetUp() override {
        g_swivelrig = &mount;
        g_swivelrig_ready = 0;
        g_swivelrig_version.Set("");
        PanTiltZoomWrapper::Environment environment;
        environment.statusTimerMs = 3'600'000;  // only the test moves the layer
        environment.zoomTimerMs = 3'600'000;
        ptz = std::make_unique<PanTiltZoomWrapper>(environment);
        ASSERT_TRUE(ptz->Start());
        DeviceRecord none{"null", "null", -1, -1};
        ASSERT_TRUE(panel.Create("Vistrelo", DashboardLinks{main.GetSafeHwnd(), &none, nullptr, {}}, ptz.get()));
        ptz->SetZoomChangeWindow(panel.GetSafeHwnd(), WM_PTZ_CHANGED);
    }
    void TearDown() override {
        panel.DestroyPanel();
        ptz->Stop();
        g_swivelrig = nullptr;
    }

    // As the web server sends: synchronously from a connection thread.
    void ServerSends(UINT message, WPARAM first, LPARAM second) {
        std::atomic<bool> done{false};
        const HWND dashboard = remote::DashboardWindow();
        std::thread connection([&] {
            platform::SendMessage(dashboard, message, first, second);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
        connection.join();
    }
    float Factor() {
        float factor = 0;
        ptz->GetDigitalZoom(factor);
        return factor;
    }
};

TEST_F(RealLayer, RemoteZoomStepsZoomToAndHomeMoveTheDigitalZoomAndItsStatus) {
    ServerSends(WM_DASH_BUTTON, 4, 2);
    EXPECT_FLOAT_EQ(Factor(), 1.02f) << "one step of digital step 1";
    EXPECT_EQ(remote::ReadRemoteStatus().zoom_kind, remote::kZoomKindDigital);
    EXPECT_EQ(remote::ReadRemoteStatus().zoom_percent, 102);
    EXPECT_EQ(panel.TextBox()->Text(), "102%");

    ServerSends(WM_DASH_ZOOMTO, 15, 0);
    EXPECT_FLOAT_EQ(Factor(), 1.5f);
    EXPECT_EQ(remote::ReadRemoteStatus().zoom_percent, 150);
    EXPECT_EQ(panel.TextBox()->Text(), "150%");

    ServerSends(WM_DASH_BUTTON, 4, 3);
    EXPECT_FLOAT_EQ(Factor(), 1.0f);
    EXPECT_EQ(panel.TextBox()->Text(), "100%");
    // Without frames there is no room to pan and no mount: the pad is off.
    EXPECT_TRUE(panel.Pad()->IsDisabled());
    EXPECT_EQ(remote::ReadRemoteStatus().pantilt, 0);
}

TEST_F(RealLayer, AReadyMountTurnsThePadOnAndTakesItsSteps) {
    g_swivelrig_ready = 1;
    panel.RefreshStatus();
    ASSERT_FALSE(panel.Pad()->IsDisabled());
    mount.TakeCalls();
    ServerSends(WM_DASH_PANTILT, 0, 0);  // one remote step left
    ServerSends(WM_DASH_PANTILT, 4, 0x0028FFD8);
    // Pan and tilt run on the caller's thread, so the moves are there already.
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"MoveBy(4,0)", "MoveTo(-40,40)"}))
        << "a step of 10 is 0.4 mount units a step";
}

// The web page shows the status's number, the Dashboard its text: after
// any number of zoom steps (whose float sums fall just short of the hundredths)
// both read the same.
TEST_F(RealLayer, TheStatusAndTheZoomTextReadTheSamePercentAfterEveryStep) {
    for (int step = 1; step <= 20; ++step) {
        ServerSends(WM_DASH_BUTTON, 4, 2);
        const std::string text = panel.TextBox()->Text();
        ASSERT_EQ(text, std::to_string(100 + 2 * step) + "%") << "step " << step;
        EXPECT_EQ(remote::ReadRemoteStatus().zoom_percent, 100 + 2 * step) << "step " << step;
    }
}

// A change of the zoom in use shows at once, not at the next click.
TEST_F(RealLayer, TheZoomTextFollowsAChangeOfTheZoomInUse) {
    mount.SetUsedHandle(3);
    mount.SetDescription(3, "result=ok&handle=3&version=1.8&extended_name=Test Rig");
    mount.SetStatus("result=ok&x=0&y=0&z=57");
    platform::SendMessage(ptz->ControlWindow(), WM_SWIVELRIG_NOTIFY, kMountStatusInitialized, 3);
    ASSERT_TRUE(ptz->IsMountZoomActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.TextBox()->Text() == "57%"; }, kWaitMs))
        << panel.TextBox()->Text();
    ASSERT_TRUE(ptz->SetZoomMethod(ZOOM_DIGITAL));  // as the options dialog does
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.TextBox()->Text() == "100%"; }, kWaitMs))
        << panel.TextBox()->Text();
    ASSERT_TRUE(ptz->SetZoomMethod(ZOOM_MOUNT));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.TextBox()->Text() == "57%"; }, kWaitMs))
        << panel.TextBox()->Text();
}

}  // namespace
