// The FireWire camcorder: which devices are opened for optical zoom, the
// least duration of an optical zoom, and the AV/C commands of zoom, focus,
// auto focus and recording, read back from the simulated camcorder.
#include <algorithm>

#include "platform/kernel/DebugTrace.h"
#include "ptz/wrapper/PtzFixture.h"

using platform::firewire::AvcBytes;
using platform::firewire::CSimulatedCamcorder;
using namespace platform::firewire;

namespace test {
namespace {

const AvcBytes kZoomIn{0x00, 0x38, 0xC4, 0x3F};
const AvcBytes kZoomOut{0x00, 0x38, 0xC4, 0x41};
const AvcBytes kZoomStop{0x00, 0x38, 0xC4, 0x60};
const AvcBytes kFocusFar{0x00, 0x38, 0xC1, 0x3F};
const AvcBytes kFocusNear{0x00, 0x38, 0xC1, 0x41};
const AvcBytes kFocusStop{0x00, 0x38, 0xC1, 0x60};
const AvcBytes kAutoFocusOn{0x00, 0x38, 0xC8, 0x00};
const AvcBytes kAutoFocusOff{0x00, 0x38, 0xC8, 0x01};

class FireWireZoom : public PtzFixture {
protected:
    // A camcorder opened for optical zoom; the stored method is unset and no
    // mount is there, so the method becomes FireWire.
    std::shared_ptr<CSimulatedCamcorder> OpenCamcorder(int opticalStep = 1) {
        // The camcorder has to exist before SetZoomDevice looks for its path. The returned pointer
        // lets a test read the commands the camcorder received.
        auto camcorder = AddCamcorder();
        StartWith({1, opticalStep, ZOOM_UNSET});
        ptz->SetZoomDevice(kDvRecord);
        EXPECT_TRUE(ptz->IsFireWireZoomActive());
        // Opening the device and starting the layer may leave entries in both logs; they are
        // cleared so that a test sees only what it caused itself.
        camcorder->ClearCommands();
        mount.TakeCalls();
        return camcorder;
    }
};

TEST_F(FireWireZoom, OnlyACamcorderThatReportsTheZoomCommandIsOpened) {
    std::vector<std::string> trace;
    // The sink writes into a local vector by reference, so it must be taken away again before the
    // test returns.
    platform::SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    AddCamcorder(/*zoomCapability=*/false);
    StartWith();
    ptz->SetZoomDevice(kWebcamRecord);
    EXPECT_FALSE(ptz->IsFireWireZoomAvailable()) << "a webcam has no DV output";
    ptz->SetZoomDevice(kDvRecord);
    EXPECT_FALSE(ptz->IsFireWireZoomAvailable()) << "capability byte 4 without the zoom bit";
    ptz->SetZoomDevice(DeviceRecord{"Nothing", "sim:none", 5, DEVTYPE_PATH});
    platform::SetDebugTraceSink({});
    // One line for each of the three refused devices: the webcam, the camcorder without the zoom
    // bit and the path that does not exist. A successful open ends its line with 1 instead, as the
    // next test shows.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "on_initialize_video_device 2\n"), 3);
    DeviceRecord record;
    ptz->GetZoomDevice(record);
    // After failed opens the record is this placeholder, and not the last device tried.
    EXPECT_EQ(record, (DeviceRecord{"null", "null", -1, -1}));
    EXPECT_FALSE(ptz->HasDeviceZoom());
    ptz->ZoomStart(1);
    ptz->ZoomStop();
    EXPECT_NEAR(Zoom(), 1.02f, 1e-4f) << "a failed open leaves digital zoom";
}

TEST_F(FireWireZoom, AnOpenedCamcorderKeepsItsRecordUntilReleased) {
    std::vector<std::string> trace;
    platform::SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    OpenCamcorder();
    platform::SetDebugTraceSink({});
    EXPECT_NE(std::find(trace.begin(), trace.end(), "on_initialize_video_device 1\n"), trace.end());
    DeviceRecord record;
    ptz->GetZoomDevice(record);
    EXPECT_EQ(record, kDvRecord);
    EXPECT_EQ(ZoomText(), "optical");
    EXPECT_TRUE(ptz->HasFocusControl());
    ptz->ReleaseZoomDevice();
    EXPECT_FALSE(ptz->IsFireWireZoomActive());
    ptz->GetZoomDevice(record);
    EXPECT_EQ(record.name, "null");
    EXPECT_EQ(ZoomText(), "100%") << "zooming is digital again";
}

TEST_F(FireWireZoom, AShortClickWithOpticalStepTwoStopsOnTheTickAtOneSecond) {
    // Optical step 2 makes the least duration 2 x 500 = 1000 ms. The button is let go after 100
    // ms, so the stop is held back and left to a later tick.
    auto camcorder = OpenCamcorder(2);
    ptz->ZoomStart(1);
    now = kStartTime + 100;
    ptz->ZoomStop();
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom), (std::vector<AvcBytes>{kZoomIn})) << "no stop before 2 x 500 ms";
    // Ticks from 150 to 950 ms, all before the least duration is over; none of them may send the
    // stop.
    for (std::uint32_t t = 150; t < 1000; t += 50) {
        now = kStartTime + t;
        ZoomTick();
    }
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom).size(), 1u);
    now = kStartTime + 1000;
    ZoomTick();
    // One more tick after the stop, to show that it is sent once and not repeated.
    now = kStartTime + 1050;
    ZoomTick();
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom), (std::vector<AvcBytes>{kZoomIn, kZoomStop}));
    const auto log = camcorder->Commands();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().command, kZoomStop);
    // The time of the last command tells the tick at 1000 ms from the one at 1050. Reaching the
    // least duration exactly is enough here, whereas the digital repeat needs more than its 1000
    // ms.
    EXPECT_EQ(log.back().timeMs, kStartTime + 1000);
    EXPECT_EQ(Zoom(), 1.0f) << "the digital factor stays";
}

TEST_F(FireWireZoom, AClickLongerThanTheLeastTimeStopsAtOnceAndHomeRunsWide) {
    auto camcorder = OpenCamcorder(1);
    ptz->ZoomStart(0);
    // Optical step 1 means a least duration of 500 ms. After 600 ms it is over, so ZoomStop sends
    // the stop itself and no tick is needed.
    now = kStartTime + 600;
    ptz->ZoomStop();
    ptz->ZoomHome();
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom), (std::vector<AvcBytes>{kZoomOut, kZoomStop, kZoomOut}));
    // Only the one ZoomStop reaches the mount; ZoomHome adds nothing to its log.
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"zoom=stop"}));
}

TEST_F(FireWireZoom, FocusAutoFocusAndTheirStatus) {
    auto camcorder = OpenCamcorder();
    ptz->FocusFar();
    ptz->FocusStop();
    ptz->FocusNear();
    ptz->FocusStop();
    EXPECT_EQ(CameraCommands(*camcorder, kOpFocus), (std::vector<AvcBytes>{kFocusFar, kFocusStop, kFocusNear, kFocusStop}));
    // Two calls of FocusStop give four entries, two for each call. FocusFar and FocusNear went to
    // the camcorder only and leave nothing here.
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"focus=stop", "focus=stop", "focus=stop", "focus=stop"}))
        << "the caller's stop and the control thread's";

    ptz->SetAutoFocus(false);
    StatusTick();
    EXPECT_FALSE(ptz->GetAutoFocusState());
    // The window message answers from the same state as GetAutoFocusState, as 0 or 1.
    EXPECT_EQ(Send(WM_PTZ_REQUEST, PTZ_GET_AUTO_FOCUS), 0);
    ptz->SetAutoFocus(true);
    // The getter still shows the value read at the last status tick, so a caller that asks right
    // after switching gets the old one.
    EXPECT_FALSE(ptz->GetAutoFocusState()) << "cached until the status timer";
    StatusTick();
    EXPECT_TRUE(ptz->GetAutoFocusState());
    EXPECT_EQ(Send(WM_PTZ_REQUEST, PTZ_GET_AUTO_FOCUS), 1);
    // The two commands are searched for instead of comparing the whole list, so further auto focus
    // commands in the log do no harm.
    const auto switches = CameraCommands(*camcorder, kOpAutoFocus);
    EXPECT_NE(std::find(switches.begin(), switches.end(), kAutoFocusOff), switches.end());
    EXPECT_NE(std::find(switches.begin(), switches.end(), kAutoFocusOn), switches.end());
    EXPECT_TRUE(camcorder->AutoFocus());
}

TEST_F(FireWireZoom, RecordAndRecordPauseAreReadBackEveryStatusTick) {
    auto camcorder = OpenCamcorder();
    // 99 is none of the states expected below, so a call that failed to write its result would be
    // noticed. The states are -1 for a stopped tape, 1 for recording and 0 for record pause.
    int state = 99;
    StatusTick();
    ptz->GetRecordState(state);
    EXPECT_EQ(state, -1) << "a stopped tape";
    ptz->SetRecord(true);
    // The camcorder changes mode at once, while the state given by GetRecordState follows only
    // with the next status tick.
    EXPECT_EQ(camcorder->TransportMode(), platform::ED_MODE_RECORD);
    StatusTick();
    ptz->GetRecordState(state);
    EXPECT_EQ(state, 1);
    ptz->SetRecord(false);
    EXPECT_EQ(camcorder->TransportMode(), platform::ED_MODE_RECORD_FREEZE);
    StatusTick();
    ptz->GetRecordState(state);
    EXPECT_EQ(state, 0);
    int direct = 99;
    // The result comes back through the pointer in the last parameter, so the variable must stay
    // alive until the message has been handled.
    Send(WM_PTZ_REQUEST, PTZ_GET_RECORD_STATE, reinterpret_cast<platform::LPARAM>(&direct));
    EXPECT_EQ(direct, 0);
    EXPECT_TRUE(mount.Calls().empty()) << "no mount is ready, so no LANC toggle";
}

TEST_F(FireWireZoom, WhileTheCamcorderZoomsTheFrameIsOnlyFitted) {
    OpenCamcorder();
    std::vector<std::uint8_t> in(720 * 576 * 3, 0x80), out(320 * 240 * 3, 0);
    std::uint8_t* buffers[2] = {in.data(), out.data()};
    int widths[2] = {720, 320}, heights[2] = {576, 240};
    ptz->SetDigitalZoom(2.5f);
    PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                            ptz.get());
    EXPECT_EQ(Zoom(), 1.0f);
    ptz->SetFitHeight(true);
    buffers[0] = in.data();
    PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                            ptz.get());
    EXPECT_FLOAT_EQ(Zoom(), 240.0f / 576.0f);
}

TEST_F(FireWireZoom, APresetKeepsTheOpticalZoomByItsTimeAndARecallZoomsThereAtTheCamcordersPace) {
    auto camcorder = OpenCamcorder(1);
    ptz->SetPresetOwner("dv:presets");
    const auto zoomFor = [&](int direction, std::uint32_t ms) {
        ptz->ZoomStart(direction);
        now += ms;
        ptz->ZoomStop();
    };
    zoomFor(1, 800);
    const std::int32_t stored = camcorder->ZoomPosition();
    ASSERT_GT(stored, 0);
    ASSERT_EQ(ptz->StorePreset(1), PresetResult::Done);
    zoomFor(0, 600);
    ASSERT_LT(camcorder->ZoomPosition(), stored);
    camcorder->ClearCommands();

    ASSERT_EQ(ptz->RecallPreset(1), PresetResult::Done);
    EXPECT_TRUE(ptz->IsPresetMoving());
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom), (std::vector<AvcBytes>{kZoomIn}));
    now += 550;
    ZoomTick();
    EXPECT_TRUE(ptz->IsPresetMoving()) << "600 ms back to tele, counted";
    now += 50;
    ZoomTick();
    EXPECT_FALSE(ptz->IsPresetMoving());
    EXPECT_EQ(CameraCommands(*camcorder, kOpZoom), (std::vector<AvcBytes>{kZoomIn, kZoomStop}));
    EXPECT_EQ(camcorder->ZoomPosition(), stored);

    // Past the wide end the count stops at zero, as the camcorder does; a zoom
    // command during a recall takes over from where the zoom has got to.
    zoomFor(0, 5000);
    ASSERT_EQ(camcorder->ZoomPosition(), 0);
    ptz->RecallPreset(1);
    now += 300;
    zoomFor(0, 600);
    EXPECT_FALSE(ptz->IsPresetMoving());
    ptz->RecallPreset(1);
    now += 800;
    ZoomTick();
    EXPECT_EQ(camcorder->ZoomPosition(), stored) << "from wide again, 800 ms of tele";
}

}  // namespace
}  // namespace test
