// Start and Stop of the control thread, the settings they load and save,
// requests without a control window, the request codes that do nothing,
// the real timers, and the digital zoom of a frame.
#include <algorithm>

#include "platform/kernel/DebugTrace.h"
#include "ptz/wrapper/PtzFixture.h"
#include "support/TempDir.h"

namespace test {
namespace {

using Calls = std::vector<std::string>;

class Lifecycle : public PtzFixture {};

TEST_F(Lifecycle, StartRegistersTheControlWindowAndLoadsTheSettings) {
    // The settings go into the store before Start because Start is what reads them. The values 4
    // and 3 differ from each other, so a swap of the digital and optical step would show.
    SaveZoomSettings({4, 3, ZOOM_DIGITAL});
    // Built by hand and not with StartWith, which empties the mount's call log and would hide the
    // RegisterWindow call checked below.
    ptz = std::make_unique<PanTiltZoomWrapper>(TestEnvironment());
    ASSERT_TRUE(ptz->Start());
    const platform::HWND window = ptz->ControlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(platform::IsWindow(window));
    EXPECT_EQ(mount.RegisteredWindow(), window);
    EXPECT_EQ(mount.TakeCalls(), (Calls{"RegisterWindow(0x50C,0)"}));
    EXPECT_EQ(ptz->GetDigitalZoomStep(), 4);
    EXPECT_EQ(ptz->GetOpticalZoomStep(), 3);
    EXPECT_EQ(ptz->GetZoomMethod(), ZOOM_DIGITAL);
    EXPECT_TRUE(ptz->Start()) << "a second start is a success";
    EXPECT_EQ(ptz->ControlWindow(), window);
    EXPECT_TRUE(mount.Calls().empty());

    platform::SendMessage(window, platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(platform::IsWindow(window)) << "close only hides";
    // Differs from the loaded 4, so reading 6 back after Stop shows that the changed step reached
    // the store, while the optical step and the method must come through as they were loaded.
    ptz->SetDigitalZoomStep(6);
    ptz->Stop();
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_EQ(ptz->ControlWindow(), nullptr);
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.digital_step, 6);
    EXPECT_EQ(stored.optical_step, 3);
    EXPECT_EQ(stored.zoom_method, ZOOM_DIGITAL);
    ASSERT_TRUE(ptz->Start()) << "and it starts again";
    EXPECT_NE(ptz->ControlWindow(), window);
}

TEST_F(Lifecycle, WithoutAControlWindowRequestsDoNothingButStopStillSaves) {
    auto camcorder = AddCamcorder();
    // This layer is never started, so it has no control window. It is a local object, so the
    // fixture's own pointer stays empty and TearDown has nothing to stop.
    PanTiltZoomWrapper idle(TestEnvironment());
    EXPECT_EQ(idle.GetZoomMethod(), ZOOM_DIGITAL);
    idle.ZoomStart(1);
    idle.ZoomStop();
    idle.ZoomHome();
    idle.FocusFar();
    idle.FocusStop();
    idle.SetAutoFocus(false);
    // Starts at 0 so that the 1.0 expected below can only have been written by the call.
    float factor = 0;
    idle.GetDigitalZoom(factor);
    EXPECT_EQ(factor, 1.0f);
    idle.SetZoomDevice(kDvRecord);
    EXPECT_FALSE(idle.IsFireWireZoomAvailable());
    DeviceRecord record;
    idle.GetZoomDevice(record);
    EXPECT_EQ(record.path, "null");
    idle.ReleaseZoomDevice();
    EXPECT_TRUE(camcorder->Commands().empty());
    EXPECT_EQ(mount.TakeCalls(), (Calls{"focus=stop"})) << "only what runs on the caller's thread";
    idle.SetOpticalZoomStep(9);
    idle.Stop();
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.optical_step, 9);
    EXPECT_EQ(stored.zoom_method, ZOOM_DIGITAL);
}

TEST_F(Lifecycle, UnusedRequestCodesAnswerZeroAndDoNothing) {
    auto camcorder = AddCamcorder();
    StartWith();
    ptz->SetZoomDevice(kDvRecord);
    camcorder->ClearCommands();
    mount.TakeCalls();
    for (platform::WPARAM code : {11u, 12u, 15u, 22u, 1000u}) EXPECT_EQ(Send(WM_PTZ_REQUEST, code), 0) << code;
    EXPECT_TRUE(camcorder->Commands().empty());
    EXPECT_TRUE(mount.Calls().empty());
    EXPECT_EQ(Send(WM_PTZ_REQUEST, PTZ_OPEN_DEVICE, reinterpret_cast<platform::LPARAM>(&kDvRecord)), 1);
    EXPECT_EQ(Send(WM_PTZ_REQUEST, PTZ_RELEASE_DEVICE), 0);
}

TEST_F(Lifecycle, ResetClearsTheRoomAndTheEdgesAndSaysSo) {
    StartWith();
    std::vector<std::uint8_t> in(640 * 480 * 3), out(320 * 240 * 3);
    std::uint8_t* buffers[2] = {in.data(), out.data()};
    int widths[2] = {640, 320}, heights[2] = {480, 240};
    ptz->PanRight(1000);
    PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                            ptz.get());
    EXPECT_TRUE(ptz->CanPanDigitally());
    EXPECT_EQ(ptz->PanX(), 160);
    EXPECT_EQ(ptz->EdgeFlags(), 0x04);
    std::vector<std::string> trace;
    platform::SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    ptz->Reset();
    platform::SetDebugTraceSink({});
    EXPECT_EQ(trace, (std::vector<std::string>{"PanTiltZoomWrapper::Reset()\n"}));
    EXPECT_FALSE(ptz->CanPanDigitally());
    EXPECT_EQ(ptz->EdgeFlags(), 0);
}

TEST_F(Lifecycle, TheFrameClampsTheZoomFactor) {
    StartWith();
    std::vector<std::uint8_t> in(320 * 240 * 3), out(320 * 240 * 3);
    std::uint8_t* buffers[2] = {in.data(), out.data()};
    int widths[2] = {320, 320}, heights[2] = {240, 240};
    for (const auto& [set, after] : {std::pair{5.0f, 3.0f}, {0.01f, 0.1f}, {1.5f, 1.5f}}) {
        ptz->SetDigitalZoom(set);
        buffers[0] = in.data();
        PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                                ptz.get());
        EXPECT_EQ(Zoom(), after) << set;
    }
}

// The timers of a started layer fire by themselves; the clock still decides
// what a tick does.
TEST_F(Lifecycle, TheRealTimersRepeatAHeldZoomAndRefreshTheStatus) {
    auto camcorder = AddCamcorder();
    SaveZoomSettings({1, 1, ZOOM_DIGITAL});
    // Only the clock is replaced. The timer periods keep their defaults, unlike in
    // TestEnvironment, which sets them too far apart to fire.
    PanTiltZoomWrapper::Environment env;
    env.clock = [this] { return now.load(); };
    ptz = std::make_unique<PanTiltZoomWrapper>(env);
    ASSERT_TRUE(ptz->Start());
    ptz->ZoomStart(1);
    EXPECT_NEAR(Zoom(), 1.02f, 1e-4f);
    // Just past the first second of the hold, after which a tick repeats the step. The clock then
    // stands still, so further growth comes from the timer alone.
    now = kStartTime + 1001;
    EXPECT_TRUE(WaitUntil([&] { return Zoom() > 1.1f; })) << "the 50 ms tick repeats the step";
    ptz->ZoomStop();

    ptz->SetZoomDevice(kDvRecord);
    // FireWire zoom is accepted only while a device offers it, so the camcorder has to be opened
    // first.
    ASSERT_TRUE(ptz->SetZoomMethod(ZOOM_IEEE1394));
    ptz->SetAutoFocus(true);
    EXPECT_TRUE(WaitUntil([&] { return ptz->GetAutoFocusState(); })) << "the 500 ms timer reads the camcorder";
    ptz->SetRecord(true);
    EXPECT_TRUE(WaitUntil([&] {
        int state = -1;
        ptz->GetRecordState(state);
        return state == 1;
    }));
}

}  // namespace
}  // namespace test
