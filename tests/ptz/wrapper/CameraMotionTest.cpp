// The USB camera's own pan, tilt and zoom against the fake kernel: cameras
// with absolute, relative-only and speed-only controls and one that only
// zooms; the limits of absolute controls; a control the camera refuses; and
// how the method is chosen and falls back to digital zoom.
#include <linux/videodev2.h>

#include <algorithm>

#include "platform/capture/v4l2/CV4l2DeviceProvider.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/testing/CFakeV4l2System.h"
#include "ptz/wrapper/PtzFixture.h"

using platform::capture::MotionForm;
using platform::testing::CFakeV4l2System;
using platform::testing::FakeMotionControls;
using platform::testing::FakeV4l2Device;

namespace test {
namespace {

const DeviceRecord kPtzCamera{"Fake PTZ", "/dev/video0", 0, DEVTYPE_PATH};
using Writes = std::vector<std::pair<std::uint32_t, std::int32_t>>;

class CameraMotion : public PtzFixture {
protected:
    // A camera on the fake kernel with the given controls, loaded as the
    // layer's camera after a start with the method unset.
    void Load(std::vector<platform::testing::FakeControl> controls, ZoomSettings stored = {1, 1, ZOOM_UNSET}) {
        FakeV4l2Device device;
        device.node = kPtzCamera.path;
        device.card = kPtzCamera.name;
        device.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV", {{64, 48, {}, {{1, 30}}, {}}}});
        device.controls = std::move(controls);
        kernel->Add(device);
        platform::DeviceProviders::Add(std::make_shared<platform::capture::v4l2::CV4l2DeviceProvider>(kernel));
        StartWith(stored);
        ptz->SetCameraDevice(kPtzCamera);
        written = kernel->ControlWrites(kPtzCamera.path).size();
    }
    // The control writes since the last call.
    Writes NewWrites() {
        Writes all = kernel->ControlWrites(kPtzCamera.path);
        Writes fresh(all.begin() + static_cast<std::ptrdiff_t>(written), all.end());
        written = all.size();
        return fresh;
    }
    std::int32_t Value(std::uint32_t id) { return kernel->ControlValue(kPtzCamera.path, id); }
    void Click(int direction) {
        ptz->ZoomStart(direction);
        ptz->ZoomStop();
    }

    std::shared_ptr<CFakeV4l2System> kernel = std::make_shared<CFakeV4l2System>();
    std::size_t written = 0;
};

TEST_F(CameraMotion, AnAbsoluteCameraZoomsPansAndTiltsItselfAndRepeatsAHeldZoom) {
    Load(FakeMotionControls(MotionForm::Absolute), {1, 2, ZOOM_UNSET});
    EXPECT_EQ(ptz->GetZoomMethod(), ZOOM_CAMERA) << "nothing else can zoom, so the camera does";
    EXPECT_TRUE(ptz->IsCameraZoomActive());
    EXPECT_TRUE(ptz->IsCameraPanTiltActive());
    EXPECT_TRUE(ptz->HasDeviceZoom());
    EXPECT_TRUE(ptz->CanPanTilt());
    EXPECT_EQ(ZoomText(), "optical");

    // Zoom 100..500: a step is a fiftieth (8 units), times the optical step of 2.
    Click(1);
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_ABSOLUTE, 116}}));
    ptz->ZoomStart(1);
    now = kStartTime + 1000;
    ZoomTick();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_ABSOLUTE, 132}})) << "the start only; the repeat waits past one second";
    now = kStartTime + 1050;
    ZoomTick();
    ptz->ZoomStop();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_ABSOLUTE, 148}}));
    Click(0);
    ptz->ZoomHome();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_ABSOLUTE, 132}, {V4L2_CID_ZOOM_ABSOLUTE, 100}}));

    // Pan and tilt step by the controls' own degree; right and up are positive.
    ptz->PanRight(2);
    ptz->TiltDown(1);
    ptz->PanLeft(1);
    ptz->TiltUp(3);
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_PAN_ABSOLUTE, 7200},
                                   {V4L2_CID_TILT_ABSOLUTE, -3600},
                                   {V4L2_CID_PAN_ABSOLUTE, 3600},
                                   {V4L2_CID_TILT_ABSOLUTE, 7200}}));
    ptz->MoveTo(-10800, 3600);
    EXPECT_EQ(Value(V4L2_CID_PAN_ABSOLUTE), -10800);
    EXPECT_EQ(Value(V4L2_CID_TILT_ABSOLUTE), 3600);
    ptz->PanTiltHome();
    EXPECT_EQ(Value(V4L2_CID_PAN_ABSOLUTE), 0);
    EXPECT_EQ(Value(V4L2_CID_TILT_ABSOLUTE), 0);
    for (const std::string& call : mount.TakeCalls()) EXPECT_EQ(call, "zoom=stop") << "the mount is not moved";
    EXPECT_EQ(ptz->PanX(), 0) << "the digital window stays";
}

TEST_F(CameraMotion, AbsoluteControlsStopAtTheirLimitsAndSmallPadMovesAddUp) {
    Load(FakeMotionControls(MotionForm::Absolute), {1, 10, ZOOM_CAMERA});
    for (int i = 0; i < 8; ++i) Click(1);  // 80 units each, 400 in all
    EXPECT_EQ(Value(V4L2_CID_ZOOM_ABSOLUTE), 500);
    NewWrites();
    Click(1);
    EXPECT_TRUE(NewWrites().empty()) << "nothing past the tele end";
    ptz->PanRight(20);
    ptz->PanRight(20);
    EXPECT_EQ(Value(V4L2_CID_PAN_ABSOLUTE), 36000);
    ptz->MoveTo(-1000000, 1000000);
    EXPECT_EQ(Value(V4L2_CID_PAN_ABSOLUTE), -36000);
    EXPECT_EQ(Value(V4L2_CID_TILT_ABSOLUTE), 18000);
    ptz->PanTiltHome();
    NewWrites();
    // A pad drag of 2 pixels is 0.4 of a degree: nothing; the next makes 0.8, nearer one degree than none.
    ptz->PadMove(2, 0);
    EXPECT_TRUE(NewWrites().empty());
    ptz->PadMove(2, 0);
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_PAN_ABSOLUTE, 3600}}));
}

TEST_F(CameraMotion, ARelativeOnlyCameraIsSentMovesOfOneStepEach) {
    Load(FakeMotionControls(MotionForm::Relative));
    ASSERT_EQ(ptz->GetZoomMethod(), ZOOM_CAMERA);
    Click(1);
    Click(0);
    ptz->PanLeft(1);
    ptz->TiltUp(2);
    ptz->ZoomHome();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_RELATIVE, 8},
                                   {V4L2_CID_ZOOM_RELATIVE, -8},
                                   {V4L2_CID_PAN_RELATIVE, -3600},
                                   {V4L2_CID_TILT_RELATIVE, 7200},
                                   {V4L2_CID_ZOOM_RELATIVE, -400}}));
    ptz->MoveTo(100, 100);
    ptz->PanTiltHome();
    EXPECT_TRUE(NewWrites().empty()) << "a camera without positions has none to go to";
}

TEST_F(CameraMotion, ASpeedOnlyCameraRunsWhileTheZoomIsHeldAndPansInShortBursts) {
    Load(FakeMotionControls(MotionForm::Speed), {1, 3, ZOOM_UNSET});
    ptz->ZoomStart(1);
    for (std::uint32_t t = 1050; t <= 2000; t += 50) {
        now = kStartTime + t;
        ZoomTick();
    }
    ptz->ZoomStop();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_CONTINUOUS, 3}, {V4L2_CID_ZOOM_CONTINUOUS, 0}}))
        << "the camera keeps zooming by itself";

    now = kStartTime + 5000;
    ptz->PanRight(20);
    now += UvcCameraMotion::kSpeedBurstMs - 50;
    ZoomTick();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_PAN_SPEED, 7}})) << "at most the fastest speed, still running";
    now += 50;
    ZoomTick();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_PAN_SPEED, 0}}));
    ptz->ZoomHome();
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_CONTINUOUS, -7}}));
}

TEST_F(CameraMotion, ACameraThatOnlyZoomsIsPannedDigitallyAndOnlyPansIsZoomedDigitally) {
    Load(FakeMotionControls(MotionForm::Absolute, /*panTilt=*/false, /*zoom=*/true));
    EXPECT_TRUE(ptz->IsCameraZoomActive());
    EXPECT_FALSE(ptz->IsCameraPanTiltActive());
    // A wide camera fitted to the output's height leaves room across.
    ptz->SetFitHeight(true);
    DrawFrame(1280, 480);
    ptz->PanRight(5);
    EXPECT_EQ(ptz->PanX(), 5);
    Click(1);
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_ZOOM_ABSOLUTE, 108}}));
    ptz->Stop();
    ptz.reset();
    kernel = std::make_shared<CFakeV4l2System>();
    for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);

    Load(FakeMotionControls(MotionForm::Absolute, /*panTilt=*/true, /*zoom=*/false));
    EXPECT_EQ(ptz->GetZoomMethod(), ZOOM_CAMERA);
    EXPECT_FALSE(ptz->HasDeviceZoom());
    Click(1);
    EXPECT_NEAR(Zoom(), 1.02f, 1e-4f);
    EXPECT_EQ(ZoomText(), "102%");
    ptz->PanRight(1);
    EXPECT_EQ(NewWrites(), (Writes{{V4L2_CID_PAN_ABSOLUTE, 3600}}));
}

TEST_F(CameraMotion, ARefusedControlLeavesThePositionAndTheNextMoveStartsFromWhatTheCameraSays) {
    std::vector<std::string> trace;
    platform::SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    Load(FakeMotionControls(MotionForm::Absolute));
    Click(1);
    ASSERT_EQ(Value(V4L2_CID_ZOOM_ABSOLUTE), 108);
    kernel->FailNext(kPtzCamera.path, VIDIOC_S_CTRL, EIO);
    Click(1);
    platform::SetDebugTraceSink({});
    EXPECT_EQ(Value(V4L2_CID_ZOOM_ABSOLUTE), 108);
    EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                           [](const std::string& l) { return l.find("Zoom, Absolute to 116 refused") != std::string::npos; }),
              trace.end());
    Click(1);
    EXPECT_EQ(Value(V4L2_CID_ZOOM_ABSOLUTE), 116) << "one step on from the camera's own value";
    EXPECT_TRUE(ptz->IsCameraZoomActive()) << "a refusal is no reason to give the camera up";
}

TEST_F(CameraMotion, TheMethodIsOnlyTakenWithACameraThatMovesAndFallsBackToDigitalWithoutAsking) {
    Load({}, {1, 1, ZOOM_CAMERA});
    EXPECT_FALSE(ptz->IsCameraMotionAvailable()) << "a camera without motion controls";
    EXPECT_FALSE(ptz->SetZoomMethod(ZOOM_CAMERA));
    DrainPosts();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.back().wParam, 0u) << "no options dialog for a webcam that does not move";
    Click(1);
    EXPECT_NEAR(Zoom(), 1.02f, 1e-4f);
    ptz->Stop();
    ptz.reset();
    kernel = std::make_shared<CFakeV4l2System>();
    for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);

    Load(FakeMotionControls(MotionForm::Absolute), {1, 1, ZOOM_DIGITAL});
    EXPECT_EQ(ptz->GetZoomMethod(), ZOOM_DIGITAL) << "a stored choice stands";
    EXPECT_FALSE(ptz->IsCameraZoomActive());
    EXPECT_TRUE(ptz->SetZoomMethod(ZOOM_CAMERA));
    EXPECT_TRUE(ptz->IsCameraZoomActive());
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.zoom_method, ZOOM_CAMERA);
    ptz->ReleaseCameraDevice();
    EXPECT_FALSE(ptz->HasDeviceZoom());
    EXPECT_EQ(ZoomText(), "100%") << "zooming is digital again once the camera is released";
}

// Presets with the camera's own axes: zoom 140, pan 14400 and tilt -7200
// have whole steps half way from home (120, 7200, -3600).
class CameraPresets : public CameraMotion {
protected:
    void StoreAwayFromHome(int number) {
        ptz->MoveTo(14400, -7200);
        for (int i = 0; i < 5; ++i) Click(1);
        ASSERT_EQ(ptz->StorePreset(number), PresetResult::Done);
        ptz->PanTiltHome();
        ptz->ZoomHome();
        NewWrites();
    }
    void TickAt(std::uint32_t ms) {
        now = kStartTime + ms;
        ZoomTick();
    }
    CameraPosition At() {
        return {Value(V4L2_CID_PAN_ABSOLUTE), Value(V4L2_CID_TILT_ABSOLUTE), Value(V4L2_CID_ZOOM_ABSOLUTE)};
    }
};

TEST_F(CameraPresets, ARecallGlidesTheCamerasAxesEasedAndACommandTakesOverWhereTheGlideIs) {
    Load(FakeMotionControls(MotionForm::Absolute));
    ptz->SetPresetOwner("uvc:glide");
    StoreAwayFromHome(2);
    ASSERT_EQ(ptz->RecallPreset(2), PresetResult::Done);
    EXPECT_TRUE(ptz->IsPresetMoving());
    TickAt(500);
    EXPECT_EQ(At(), (CameraPosition{7200, -3600, 120})) << "half way at half time";
    TickAt(1000);
    EXPECT_EQ(At(), (CameraPosition{14400, -7200, 140}));
    EXPECT_FALSE(ptz->IsPresetMoving());

    ptz->PanTiltHome();
    ptz->ZoomHome();
    ptz->RecallPreset(2);
    TickAt(1500);
    ptz->PanLeft(1);
    EXPECT_FALSE(ptz->IsPresetMoving());
    NewWrites();
    TickAt(2000);
    EXPECT_TRUE(NewWrites().empty()) << "the pan took over";
    EXPECT_EQ(At(), (CameraPosition{3600, -3600, 120}));

    // A recall during a glide starts from where the glide has got to.
    ptz->RecallPreset(2);
    TickAt(2500);
    ptz->RecallPreset(2);
    TickAt(3000);
    EXPECT_EQ(Value(V4L2_CID_ZOOM_ABSOLUTE), 135) << "130 at the second recall, half way on to 140";
}

TEST_F(CameraPresets, TheCamerasAxesAreKeptPerCameraAcrossARestart) {
    Load(FakeMotionControls(MotionForm::Absolute));
    ptz->SetPresetOwner("uvc:restart");
    StoreAwayFromHome(7);
    ptz->SetPresetOwner("uvc:other");
    EXPECT_FALSE(ptz->IsPresetStored(7));
    ptz->Stop();
    ptz.reset();

    ptz = std::make_unique<PanTiltZoomWrapper>(TestEnvironment());
    ASSERT_TRUE(ptz->Start());
    ptz->SetCameraDevice(kPtzCamera);
    ptz->SetPresetOwner("uvc:restart");
    ptz->SetPresetMoveMs(0);
    ASSERT_EQ(ptz->RecallPreset(7), PresetResult::Done);
    ZoomTick();
    EXPECT_EQ(At(), (CameraPosition{14400, -7200, 140}));
}

}  // namespace
}  // namespace test
