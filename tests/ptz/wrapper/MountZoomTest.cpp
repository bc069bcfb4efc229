// Zoom, focus and recording relayed by a mount with a camcorder port: one
// table of the mount models by version, the remote step, the status texts
// and the mount notifications.
#include "ptz/wrapper/PtzFixture.h"

namespace test {
namespace {

using Calls = std::vector<std::string>;

constexpr const char* kStatus = "result=ok&x=1&y=2&z=42&auto_focus=on&zoom_step_size=3&zoom_speed=4";

// One mount version and what the layer must send and answer for it. The test reads the fields in
// this order, and it empties the call log between the groups, so each list holds only its own
// calls.
struct ModelCase {
    const char* version;
    ZoomMethod method;           // what the unset method becomes with this mount
    const char* zoomText;
    Calls heldZoom;              // start, one tick after the first second, stop
    std::size_t heldZoomPosts;   // WM_PTZ_CHANGED for the Dashboard during that
    Calls autoFocusOnOff;
    bool autoFocusState;         // after a status tick, with "auto_focus=on" in the status
    Calls record;                // SetRecord(true)
    int recordState;
    int stepSize;                // GetMountZoomStepSize
    bool setStepSize;
    int speed;                   // GetMountZoomSpeed
    bool setSpeed;
    bool focusControl;
    Calls focus;                 // FocusFar, FocusStop
    Calls remoteStep;            // a remote step as the Dashboard ends it for this model
};

// For 1.7 and 1.8 the held zoom is "zoom=in" from the start, "zoom=stop" and "zoom=in" from the
// tick at 1050 ms, and "zoom=stop" from the release. For 1.9 the tick sends nothing, as the mount
// keeps running by itself. For 2.0 the start sends nothing, and the tick and the release send one
// stop each.
const ModelCase kModels[] = {
    {"1.7", ZOOM_MOUNT, "optical", {"zoom=in", "zoom=stop", "zoom=in", "zoom=stop"}, 0,
     {"LANC_toggle_auto_focus", "LANC_toggle_auto_focus"}, false, {"LANC_toggle_record"}, 0, 3, true, 4, true, true,
     {"focus=far", "focus=stop", "focus=stop"}, {"zoom=in", "zoom=stop"}},
    {"1.8", ZOOM_MOUNT, "42%", {"zoom=in", "zoom=stop", "zoom=in", "zoom=stop"}, 1, {"auto_focus=on", "auto_focus=off"},
     true, {}, -1, 3, true, -1, false, false, {"focus=far", "focus=stop", "focus=stop"}, {"zoom=in", "zoom=stop"}},
    {"1.9", ZOOM_MOUNT, "42%", {"zoom=in", "zoom=stop"}, 0, {"LANC_toggle_auto_focus", "LANC_toggle_auto_focus"},
     false, {"LANC_toggle_record"}, -1, 3, true, -1, false, false, {"focus=far", "focus=stop", "focus=stop"},
     {"zoom=in", "zoom=stop_after_1_step"}},
    // Any other version has no camcorder port: zoom stays digital, no camcorder text is sent.
    {"2.0", ZOOM_DIGITAL, "100%", {"zoom=stop", "zoom=stop"}, 1, {}, false, {}, -1, -1, false, -1, false, false,
     {"focus=stop", "focus=stop"}, {"zoom=stop"}},
};

class MountModels : public PtzFixture, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(MountModels, EachVersionGetsItsOwnCommands) {
    const ModelCase& c = GetParam();
    StartWith();
    mount.SetStatus(kStatus);
    MountReady(c.version);
    EXPECT_EQ(ptz->IsMountZoomAvailable(), c.method == ZOOM_MOUNT);
    EXPECT_EQ(ptz->GetZoomMethod(), c.method);
    EXPECT_EQ(ZoomText(), c.zoomText);
    DrainPosts();
    // The Dashboard is told once when the mount's zoom takes over from the digital one.
    EXPECT_EQ(zoomChanges.size(), c.method == ZOOM_MOUNT ? 1u : 0u);
    zoomChanges.clear();

    ptz->ZoomStart(1);
    now = kStartTime + 1050;
    ZoomTick();
    ptz->ZoomStop();
    EXPECT_EQ(mount.TakeCalls(), c.heldZoom);
    DrainPosts();
    EXPECT_EQ(zoomChanges.size(), c.heldZoomPosts);

    ptz->SetAutoFocus(true);
    ptz->SetAutoFocus(false);
    EXPECT_EQ(mount.TakeCalls(), c.autoFocusOnOff);
    StatusTick();
    EXPECT_EQ(ptz->GetAutoFocusState(), c.autoFocusState);

    ptz->SetRecord(true);
    EXPECT_EQ(mount.TakeCalls(), c.record);
    int state = 99;
    ptz->GetRecordState(state);
    EXPECT_EQ(state, c.recordState);

    EXPECT_EQ(ptz->GetMountZoomStepSize(), c.stepSize);
    EXPECT_EQ(ptz->SetMountZoomStepSize(5), c.setStepSize);
    EXPECT_EQ(ptz->GetMountZoomSpeed(), c.speed);
    EXPECT_EQ(ptz->SetMountZoomSpeed(2), c.setSpeed);
    Calls settings;
    if (c.setStepSize) settings.push_back("zoom_step_size=5");
    if (c.setSpeed) settings.push_back("LANC_zoom_speed=2");
    EXPECT_EQ(mount.TakeCalls(), settings);
    EXPECT_EQ(ptz->HasFocusControl(), c.focusControl);

    ptz->FocusFar();
    ptz->FocusStop();
    EXPECT_EQ(mount.TakeCalls(), c.focus);

    const MountModel* model = FindMountModel(c.version);
    ptz->ZoomStart(1);
    if (model && model->stopsAfterOneStep)
        ptz->ZoomStopAfterOneStep();
    else
        ptz->ZoomStop();
    EXPECT_EQ(mount.TakeCalls(), c.remoteStep);
}

// Test names may not contain a dot, so "1.7" becomes "v17". The characters are picked by position,
// which suits one-digit parts only: "1.10" would become "v11" and could clash with "1.1".
INSTANTIATE_TEST_SUITE_P(ByVersion, MountModels, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string("v") + (info.param.version[0]) + info.param.version[2]; });

class MountZoom : public PtzFixture {};

TEST_F(MountZoom, Version19HeldRunsUntilReleaseAndARemoteStepEndsAfterOneStep) {
    StartWith();
    MountReady("1.9");
    ptz->ZoomStart(1);
    // Sixty ticks on both sides of the one second mark, none of which may add a command for 1.9.
    for (std::uint32_t t = 50; t <= 3000; t += 50) {
        now = kStartTime + t;
        ZoomTick();
    }
    ptz->ZoomStop();
    EXPECT_EQ(mount.TakeCalls(), (Calls{"zoom=in", "zoom=stop"}));
    ptz->ZoomStart(0);
    ptz->ZoomStopAfterOneStep();
    EXPECT_EQ(mount.TakeCalls(), (Calls{"zoom=out", "zoom=stop_after_1_step"}));
    ptz->ZoomHome();
    EXPECT_EQ(mount.TakeCalls(), (Calls{"zoom=home"}));
}

TEST_F(MountZoom, Version17RepeatsEveryTickAfterTheFirstSecond) {
    StartWith();
    MountReady("1.7");
    ptz->ZoomStart(0);
    for (std::uint32_t t = 50; t <= 1100; t += 50) {
        now = kStartTime + t;
        ZoomTick();
    }
    ptz->ZoomStop();
    Calls expected{"zoom=out"};
    // The repeat starts strictly after 1000 ms, so the 20 ticks from 50 to 1000 send a stop alone.
    // With the start, two pairs from the late ticks and the release, the log holds 1 + 20 + 4 + 1
    // = 26 entries.
    for (std::uint32_t t = 50; t <= 1000; t += 50) expected.push_back("zoom=stop");
    for (int i = 0; i < 2; ++i) {  // the ticks at 1050 and 1100
        expected.push_back("zoom=stop");
        expected.push_back("zoom=out");
    }
    expected.push_back("zoom=stop");
    EXPECT_EQ(mount.TakeCalls(), expected);
    EXPECT_EQ(Zoom(), 1.0f) << "the digital factor is left alone";
}

TEST_F(MountZoom, TheZoomTextIsEmptyWithoutAPositionOrAStatus) {
    StartWith();
    mount.SetStatus("result=ok&x=1&y=2");
    MountReady("1.8");
    EXPECT_EQ(ZoomText(), "");
    // The text does contain a position, but the second argument marks the status as unreadable, so
    // the 17 must not show.
    mount.SetStatus("z=17", false);
    EXPECT_EQ(ZoomText(), "") << "an unreadable status";
    EXPECT_EQ(ptz->GetMountZoomStepSize(), -1);
    // The two values are read independently: the step size fails to parse while the position in
    // the same text is still used.
    mount.SetStatus("z=17&zoom_step_size=x");
    EXPECT_EQ(ZoomText(), "17%");
    EXPECT_EQ(ptz->GetMountZoomStepSize(), -1) << "not a number";
}

struct NotifyCase {
    const char* name;
    int used;
    int readyBefore;
    int status;
    int handle;
    int readyAfter;
};

// Status 2 sets the ready flag and 3 or 5 clears it, provided the handle is the used one. Another
// mount's removal leaves a 1 in place, and with no used mount (-1) even status 2 for handle 3 ends
// at 0.
const NotifyCase kNotifications[] = {
    {"used mount initialized", 3, 0, 2, 3, 1},
    {"used mount failed", 3, 1, 3, 3, 0},
    {"used mount removed", 3, 1, 5, 3, 0},
    {"another mount initialized", 3, 0, 2, 7, 0},
    {"another mount removed", 3, 1, 5, 7, 1},
    {"no used mount", -1, 1, 2, 3, 0},
};

TEST_F(MountZoom, NotificationsFollowOnlyTheUsedMount) {
    StartWith();
    for (const NotifyCase& c : kNotifications) {
        mount.SetUsedHandle(c.used);
        mount.SetDescription(3, "result=ok&handle=3&version=1.8&extended_name=Rig");
        // One started layer serves all rows, so the flag is forced to the row's starting value and
        // does not carry over from the row before.
        g_swivelrig_ready = c.readyBefore;
        MountNotify(c.status, c.handle);
        EXPECT_EQ(g_swivelrig_ready.load(), c.readyAfter) << c.name;
        EXPECT_EQ(ptz->IsMountZoomAvailable(), c.readyAfter == 1) << c.name;
    }
}

TEST_F(MountZoom, AMountReadyWhenTheWindowRegistersIsUsedAtOnce) {
    mount.SetUsedHandle(kUsedHandle);
    mount.SetDescription(kUsedHandle, "result=ok&handle=3&version=1.8&extended_name=Rig");
    // Has to be arranged before StartWith, because the registration that triggers the notification
    // happens inside Start.
    mount.NotifyOnRegister(kMountStatusInitialized);
    StartWith();
    ASSERT_TRUE(WaitUntil([&] { return g_swivelrig_ready.load() == 1; }));
    // SendMessage returns after the control thread has handled the message. The ready flag may be
    // seen while the notification is still being worked on, so this waits for the rest of it,
    // including the choice of method.
    Send(platform::WM_NULL, 0);  // the notification has been handled in full
    EXPECT_EQ(ptz->GetZoomMethod(), ZOOM_MOUNT) << "the stored settings were loaded before it";
    EXPECT_TRUE(ptz->IsMountZoomActive());
}

TEST_F(MountZoom, TheVersionComesFromTheUsedMountsDescription) {
    StartWith();
    mount.SetUsedHandle(3);
    // The extended name holds the word "version" as well, but without an equals sign, so it must
    // not be taken for the key.
    mount.SetDescription(3, "result=ok&handle=3&version=1.7&extended_name=Rig version 2");
    mount.SetDescription(7, "result=ok&handle=7&version=1.9&extended_name=Other");
    MountNotify(2, 3);
    EXPECT_EQ(g_swivelrig_version.Get(), "1.7");
    MountNotify(0, 7);  // another mount arrives while the used one is ready
    EXPECT_EQ(g_swivelrig_version.Get(), "1.7");
    // The notification for mount 7 also led to a read of mount 3, and the 1.9 of mount 7 was never
    // asked for.
    EXPECT_EQ(mount.TakeCalls(), (Calls{"GetDeviceDescription(3)", "GetDeviceDescription(3)"}));
    mount.SetDescription(3, "result=ok&handle=3&extended_name=Rig");
    MountNotify(2, 3);
    EXPECT_EQ(g_swivelrig_version.Get(), "1.7") << "a description without a version leaves it";
    // Handle 4 was given no description, so the read fails, and the 1.7 kept by the step before
    // must not survive that.
    mount.SetUsedHandle(4);
    g_swivelrig_ready = 1;
    MountNotify(2, 3);
    EXPECT_EQ(g_swivelrig_version.Get(), "") << "a description that cannot be read empties it";
    EXPECT_FALSE(ptz->IsMountZoomAvailable());
}

}  // namespace
}  // namespace test
