// Presets of the digital window: store, the eased glide of a recall frame by
// frame, a recall or a command during a glide, refused numbers, and the
// presets of each camera across a restart of the command layer.
#include "ptz/wrapper/PtzFixture.h"

namespace test {
namespace {

constexpr float kTolerance = 1e-3f;
constexpr int kCameraWidth = 640, kCameraHeight = 480;

// The registry outlives each test of this program, so a test that reads
// presets back names cameras of its own.
class Presets : public PtzFixture {
protected:
    void Frame() { DrawFrame(kCameraWidth, kCameraHeight); }
    // Zooms to `zoom` and pans the window to (x, y); the frames clamp the pan.
    void Place(float zoom, int x, int y) {
        ptz->SetDigitalZoom(zoom);
        Frame();
        const int dx = x - ptz->PanX(), dy = y - ptz->PanY();
        if (dx < 0) ptz->PanLeft(-dx);
        if (dx > 0) ptz->PanRight(dx);
        if (dy > 0) ptz->TiltUp(dy);
        if (dy < 0) ptz->TiltDown(-dy);
        Frame();
    }
    void FrameAt(std::uint32_t msAfterStart) {
        now = kStartTime + msAfterStart;
        Frame();
    }
    void ExpectWindow(float zoom, int x, int y, const std::string& when) {
        EXPECT_NEAR(Zoom(), zoom, kTolerance) << when;
        EXPECT_EQ(ptz->PanX(), x) << when;
        EXPECT_EQ(ptz->PanY(), y) << when;
    }
    void StartFor(const std::string& camera) {
        StartWith();
        ptz->SetPresetOwner(camera);
    }
};

TEST_F(Presets, ARecallGlidesEasedFromWhereTheWindowIsToThePresetOverOneSecond) {
    StartFor("sim:cam");
    Place(2.0f, 40, 20);
    ASSERT_EQ(ptz->PanX(), 40) << "the test needs room to pan";
    ASSERT_EQ(ptz->StorePreset(3), PresetResult::Done);
    EXPECT_TRUE(ptz->IsPresetStored(3));
    Place(1.0f, 0, 0);
    ASSERT_EQ(ptz->RecallPreset(3), PresetResult::Done);
    EXPECT_TRUE(ptz->IsPresetMoving());

    struct Step {
        std::uint32_t ms;
        float zoom;
        int x, y;
    };
    // Cubic ease-in-out: 1/16 of the way at a quarter, half at half, 15/16 at three quarters.
    const Step steps[] = {{0, 1.0f, 0, 0},          {250, 1.0625f, 3, 1},  {500, 1.5f, 20, 10},
                          {750, 1.9375f, 38, 19},   {1000, 2.0f, 40, 20},  {1400, 2.0f, 40, 20}};
    for (const Step& step : steps) {
        FrameAt(step.ms);
        ExpectWindow(step.zoom, step.x, step.y, "at " + std::to_string(step.ms) + " ms");
    }
    EXPECT_FALSE(ptz->IsPresetMoving()) << "the glide ends on the preset";
}

TEST_F(Presets, TheMoveTimeIsTheUsersAndZeroArrivesOnTheNextFrame) {
    StartFor("sim:cam");
    Place(2.0f, 40, 20);
    ptz->StorePreset(1);
    Place(1.0f, 0, 0);
    ptz->SetPresetMoveMs(2000);
    ptz->RecallPreset(1);
    FrameAt(1000);
    ExpectWindow(1.5f, 20, 10, "half way through two seconds");
    ptz->SetPresetMoveMs(0);
    Place(1.0f, 0, 0);
    ptz->RecallPreset(1);
    Frame();
    ExpectWindow(2.0f, 40, 20, "no glide");
}

TEST_F(Presets, ARecallDuringAGlideStartsFromWhereTheGlideHasGot) {
    StartFor("sim:cam");
    Place(1.0f, 0, 0);
    ptz->StorePreset(1);
    Place(2.0f, 40, 20);
    ptz->StorePreset(2);
    Place(1.0f, 0, 0);
    ptz->RecallPreset(2);
    FrameAt(500);
    ExpectWindow(1.5f, 20, 10, "half way to 2");
    ptz->RecallPreset(1);  // at 500 ms: a new one-second glide from 1.5 back to 1.0
    FrameAt(500);
    ExpectWindow(1.5f, 20, 10, "no jump when the second recall takes over");
    FrameAt(1000);
    ExpectWindow(1.25f, 10, 5, "half way back");
    FrameAt(1500);
    ExpectWindow(1.0f, 0, 0, "on preset 1");
}

TEST_F(Presets, AZoomOrPanCommandDuringAGlideTakesOverWhereTheGlideIs) {
    StartFor("sim:cam");
    Place(2.0f, 40, 20);
    ptz->StorePreset(1);
    struct Case {
        const char* name;
        void (*command)(PanTiltZoomWrapper&);
        float zoom;
        int x;
    };
    const Case cases[] = {
        {"zoom in", [](PanTiltZoomWrapper& p) { p.ZoomStart(1); p.ZoomStop(); }, 1.52f, 20},
        {"pan right", [](PanTiltZoomWrapper& p) { p.PanRight(2); }, 1.5f, 22},
        {"zoom to", [](PanTiltZoomWrapper& p) { p.SetDigitalZoom(1.2f); }, 1.2f, 20},
    };
    for (const Case& c : cases) {
        now = kStartTime;
        Place(1.0f, 0, 0);
        ptz->RecallPreset(1);
        FrameAt(500);
        c.command(*ptz);
        EXPECT_FALSE(ptz->IsPresetMoving()) << c.name;
        FrameAt(1000);
        EXPECT_NEAR(Zoom(), c.zoom, kTolerance) << c.name;
        EXPECT_EQ(ptz->PanX(), c.x) << c.name;
    }
}

TEST_F(Presets, NumbersOutsideOneToNineAndEmptyPresetsAreRefusedAndChangeNothing) {
    StartFor("refuse:cam");
    Place(2.0f, 40, 20);
    for (int number : {0, 10, -1, 1000}) {
        EXPECT_EQ(ptz->StorePreset(number), PresetResult::OutOfRange) << number;
        EXPECT_EQ(ptz->RecallPreset(number), PresetResult::OutOfRange) << number;
    }
    EXPECT_EQ(ptz->RecallPreset(9), PresetResult::NotStored);
    EXPECT_FALSE(ptz->IsPresetMoving());
    FrameAt(2000);
    ExpectWindow(2.0f, 40, 20, "after the refusals");
}

TEST_F(Presets, EachCameraKeepsItsOwnNineAcrossARestart) {
    StartFor("restart:cam");
    Place(2.0f, 40, 20);
    ptz->StorePreset(1);
    ptz->StorePreset(9);
    ptz->SetPresetOwner("restart:other");
    EXPECT_FALSE(ptz->IsPresetStored(1)) << "another camera starts without presets";
    Place(1.5f, -10, 0);
    ptz->StorePreset(1);
    ptz->Stop();
    ptz.reset();

    ptz = std::make_unique<PanTiltZoomWrapper>(TestEnvironment());
    ASSERT_TRUE(ptz->Start());
    ptz->SetPresetMoveMs(0);
    ptz->SetPresetOwner("restart:cam");
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(ptz->IsPresetStored(n), n == 1 || n == 9) << n;
    ptz->RecallPreset(1);
    Frame();
    ExpectWindow(2.0f, 40, 20, "the first camera's preset 1");
    ptz->SetPresetOwner("restart:other");
    ptz->RecallPreset(1);
    Frame();
    ExpectWindow(1.5f, -10, 0, "the second camera's preset 1");
}

TEST_F(Presets, AStoredValueThatIsNotAPresetLoadsAsEmpty) {
    SavePresetText("corrupt:cam", 2, "m=2;z=garbage");
    SavePresetText("corrupt:cam", 3, EncodePreset(PtzPreset{ZOOM_DIGITAL, 2.0f, 4, 5, 0.0f, 0.0f, {}, {}}));
    StartFor("corrupt:cam");
    EXPECT_FALSE(ptz->IsPresetStored(2));
    EXPECT_TRUE(ptz->IsPresetStored(3));
}

TEST_F(Presets, TheMountsPositionIsKeptUnderTheMountItselfAndARecallSendsItThere) {
    StartFor("mounted:cam");
    MountReady("1.2");  // "Test Rig"
    mount.SetPosition(12.5f, -30.0f);
    ASSERT_EQ(ptz->StorePreset(4), PresetResult::Done);
    mount.SetPosition(0.0f, 0.0f, /*readable=*/false);
    ASSERT_EQ(ptz->StorePreset(5), PresetResult::Done) << "a mount that tells no position leaves the camera's part";
    mount.TakeCalls();
    ptz->RecallPreset(4);
    ptz->RecallPreset(5);
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"MoveTo(12.5,-30)"}));

    // Another mount, another nine; the camera's own presets stay.
    mount.SetDescription(kUsedHandle, "result=ok&handle=3&version=1.2&extended_name=Other Rig");
    MountNotify(kMountStatusInitialized, kUsedHandle);
    mount.TakeCalls();
    EXPECT_EQ(ptz->RecallPreset(4), PresetResult::Done);
    EXPECT_TRUE(mount.TakeCalls().empty());

    // Across a restart, and only while the mount is ready.
    ptz->Stop();
    ptz.reset();
    ptz = std::make_unique<PanTiltZoomWrapper>(TestEnvironment());
    ASSERT_TRUE(ptz->Start());
    ptz->SetPresetOwner("another:cam");
    MountNotify(0, kUsedHandle);
    EXPECT_EQ(ptz->RecallPreset(4), PresetResult::NotStored) << "no camera part here, and no mount presets yet";
    MountReady("1.2");
    ASSERT_TRUE(ptz->IsPresetStored(4)) << "Test Rig's preset, whatever the camera";
    EXPECT_EQ(ptz->RecallPreset(4), PresetResult::Done);
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"MoveTo(12.5,-30)"}));
    g_swivelrig_ready = 0;
    EXPECT_EQ(ptz->RecallPreset(4), PresetResult::Done);
    EXPECT_TRUE(mount.TakeCalls().empty()) << "a mount that is not ready is not moved";
}

}  // namespace
}  // namespace test
