// The Dashboard window: creation, keys, wheel, private messages, the status
// refresh, the context menu and the image answer.
#include <QBuffer>
#include <QImageReader>
#include <QWindow>
#include <thread>

#include "store/SettingsStore.h"
#include "dashboard/CMyButton.h"
#include "dashboard/CMyCheckButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/ZoomPanelFixture.h"
#include "remote/RemoteLinks.h"
#include "snapshot/JpegFile.h"
#include "snapshot/ui/CTakeSnapshot.h"

using namespace test;
using namespace platform;
using Calls = std::vector<std::string>;

namespace {

// Creates the panel before the test body runs. Tests that must set the desktop, the commands or
// the grab function before creation derive from PanelTest and call Make themselves.
class Panel : public PanelTest {
protected:
    Panel() { Make(); }
};

bool SameStatus(const remote::RemoteStatus& a, const remote::RemoteStatus& b) {
    return a.pantilt == b.pantilt && a.zoom_kind == b.zoom_kind && a.zoom_percent == b.zoom_percent &&
           a.focus == b.focus && a.rec == b.rec && a.snap == b.snap;
}

// Prints the fields in the order of the braces used for expected values, so a failure reading
// 1,2,100,2,1,1 can be compared directly with its row.
std::string Describe(const remote::RemoteStatus& s) {
    return std::to_string(s.pantilt) + "," + std::to_string(s.zoom_kind) + "," + std::to_string(s.zoom_percent) + "," +
           std::to_string(s.focus) + "," + std::to_string(s.rec) + "," + std::to_string(s.snap);
}

TEST_F(PanelTest, IsCreatedHiddenAtTheBottomRightWithEveryControlOfTheTable) {
    // The work area has to be set before Make, because the panel takes its position from it during
    // creation. Here that gives x = 1103 and y = 576.
    desktop.work = QRect(40, 20, 1200, 700);
    Make();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(40 + 1200 - 136 - 1, 20 + 700 - 114 - 30, 136, 114));
    EXPECT_EQ(panel->windowTitle(), "Vistrelo");
    EXPECT_TRUE(panel->IsTopMost());
    EXPECT_EQ(panel->toolTip(), "Right click to show system menu.");

    struct Row {
        int id;
        const char* tooltip;
        QRect geometry;
        bool disabled, hidden;
    };
    // Ids 4, 9 and 10 are missing because they belong to the text box and the two check buttons,
    // which are checked after the loop. Button 12 has the same rectangle as check button 10, which
    // is why it starts hidden.
    const Row rows[] = {
        {0, "Hide this window", {123, 4, 11, 11}, false, false},
        {11, "Show Video Window", {111, 4, 11, 11}, false, false},
        {1, "- key zooms out", {66, 24, 28, 27}, false, false},
        {2, "+ key zooms in", {101, 24, 28, 27}, false, false},
        {3, "End key returns zoom to starting position", {90, 27, 15, 20}, false, false},
        {5, "Menu", {2, 3, 10, 11}, false, false},
        {6, "Snapshot", {37, 80, 16, 16}, true, false},
        {7, "Focus to near direction", {65, 68, 30, 29}, true, false},
        {8, "Focus to infinite direction", {100, 68, 30, 29}, true, false},
        {12, "Cendrith Camera Menu", {11, 80, 16, 16}, false, true},
    };
    for (const Row& row : rows) {
        CMyButton* button = panel->Button(row.id);
        ASSERT_NE(button, nullptr) << row.id;
        EXPECT_EQ(button->toolTip().toStdString(), row.tooltip);
        EXPECT_EQ(button->geometry(), row.geometry) << row.id;
        EXPECT_EQ(button->IsDisabled(), row.disabled) << row.id;
        // The panel itself is not shown yet, so isVisible() would be false for every child.
        // isHidden() reports only whether the child itself was hidden.
        EXPECT_EQ(button->isHidden(), row.hidden) << row.id;
    }
    CMyCheckButton* autoFocus = panel->CheckButton(9);
    EXPECT_EQ(autoFocus->geometry(), QRect(90, 72, 15, 20));
    EXPECT_EQ(autoFocus->IsChecked(), 1);
    EXPECT_TRUE(autoFocus->IsDisabled());
    EXPECT_EQ(autoFocus->toolTip(), "Adjust Focus Automatically");
    CMyCheckButton* record = panel->CheckButton(10);
    EXPECT_EQ(record->geometry(), QRect(11, 80, 16, 16));
    EXPECT_EQ(record->IsChecked(), 0);
    EXPECT_FALSE(record->IsDisabled());
    EXPECT_EQ(record->toolTip(), "Record to tape");
    EXPECT_EQ(panel->Pad()->geometry(), QRect(5, 18, 55, 41));
    EXPECT_EQ(panel->TextBox()->geometry(), QRect(15, 4, 95, 9));
    EXPECT_EQ(panel->TextBox()->Id(), 4);
    EXPECT_EQ(panel->TextBox()->TextColor(), 0xC8C8C8u);
    // The zoom buttons take their shapes from the masks; the hide button is a rectangle.
    EXPECT_FALSE(panel->Button(2)->Shape().contains(QPoint(0, 0)));
    EXPECT_TRUE(panel->Button(0)->Shape().contains(QPoint(0, 0)));

    // Creation order: the children stack in it.
    std::vector<QObject*> expected{panel->Button(0), panel->Button(11), panel->Button(1), panel->Button(2),
                                   panel->Button(3), panel->TextBox(), panel->Button(5), panel->Button(6),
                                   panel->Button(7), panel->Button(8), panel->CheckButton(9), panel->CheckButton(10),
                                   panel->Button(12), panel->Pad()};
    std::vector<QObject*> children;
    // Child objects that are not widgets, and widgets that are windows of their own, are left out,
    // since they take no part in the stacking inside the panel.
    for (QObject* child : panel->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) children.push_back(child);
    EXPECT_EQ(children, expected);

    // Creation alone leaves this status published, with a zoom of 100 percent and the other fields
    // 0, and makes the panel's window the one that remote code finds.
    EXPECT_TRUE(SameStatus(remote::ReadRemoteStatus(), remote::RemoteStatus{0, 0, 100, 0, 0, 0}));
    EXPECT_EQ(remote::DashboardWindow(), panel->GetSafeHwnd());
}

TEST_F(Panel, QuickRightTapsPanOneTwoThreeUpToTwentyAndAPauseStartsAgain) {
    // Moves the clock well past the 501 ms limit, so the first tap counts as a fresh start with
    // step 1.
    now += 1000;
    for (int i = 0; i < 5; ++i) {
        KeyDown(Qt::Key_Right);
        EXPECT_EQ(panel->Pad()->LookState(), CPanTiltButtion::kPressed);
        EXPECT_EQ(panel->Pad()->LookDirection(), 1);
        KeyUp(Qt::Key_Right);
        // The look of the pad follows the key at once, without a Drain, while the commands are
        // read only after the queue has been drained.
        EXPECT_EQ(panel->Pad()->LookDirection(), -1);
        Drain();
        now += 500;  // within the 501 ms
    }
    EXPECT_EQ(commands.Take(), (Calls{"PanRight(1)", "PanRight(2)", "PanRight(3)", "PanRight(4)", "PanRight(5)"}));
    // The loop already added 500 ms after the fifth step, so this one millisecond makes the gap
    // exactly 501 and the step falls back from 5 to 1.
    now += 1;  // 501 ms since the last step: a pause
    Tap(Qt::Key_Right);
    EXPECT_EQ(commands.Take(), Calls{"PanRight(1)"});
    // The run carries on although the direction changes: the right tap above was step 1, so the
    // first left tap 100 ms later is step 2. Call i therefore has step i + 2, call 18 is the first
    // to reach 20, and the last six stay there.
    for (int i = 0; i < 25; ++i) {
        now += 100;
        Tap(Qt::Key_Left);
    }
    EXPECT_EQ(commands.calls.back(), "PanLeft(20)");
    EXPECT_EQ(commands.calls[18], "PanLeft(20)") << "the step stops growing at 20";
}

TEST_F(Panel, AHeldKeyStepsOnceAcceleratedThenSingleStepsPerAutoRepeat) {
    now += 1000;
    Tap(Qt::Key_Down);
    now += 100;
    KeyDown(Qt::Key_Down);
    // The repeats come 30 ms apart, well within the 501 ms, yet they must not accelerate. Only the
    // real press after the tap gets step 2; the three repeats get step 1 each.
    for (int i = 0; i < 3; ++i) {
        now += 30;
        KeyDown(Qt::Key_Down, {}, true);
    }
    KeyUp(Qt::Key_Down);
    Drain();
    EXPECT_EQ(commands.Take(), (Calls{"TiltDown(1)", "TiltDown(2)", "TiltDown(1)", "TiltDown(1)", "TiltDown(1)"}));
}

TEST_F(Panel, TheKeyboardTable) {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        Calls calls;  // after the press and the release
    };
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    const Row rows[] = {
        {Qt::Key_4, pad, {"PanLeft(1)"}},
        {Qt::Key_6, pad, {"PanRight(1)"}},
        {Qt::Key_8, pad, {"TiltUp(1)"}},
        {Qt::Key_2, pad, {"TiltDown(1)"}},
        {Qt::Key_Up, {}, {"TiltUp(1)"}},
        {Qt::Key_Home, {}, {"PanTiltHome"}},
        {Qt::Key_7, pad, {"PanTiltHome"}},
        {Qt::Key_End, {}, {"ZoomHome"}},
        {Qt::Key_1, pad, {"ZoomHome"}},
        {Qt::Key_Plus, pad, {"ZoomStart(1)", "ZoomStop"}},
        {Qt::Key_Equal, {}, {"ZoomStart(1)", "ZoomStop"}},
        {Qt::Key_Minus, {}, {"ZoomStart(-1)", "ZoomStop"}},
        {Qt::Key_Minus, pad, {"ZoomStart(-1)", "ZoomStop"}},
        {Qt::Key_Plus, Qt::ShiftModifier, {"FocusFar", "FocusStop"}},
        {Qt::Key_Plus, Qt::ShiftModifier | pad, {"FocusFar", "FocusStop"}},
        {Qt::Key_Shift, Qt::ShiftModifier, {"FocusStop"}},
        {Qt::Key_5, {}, {"RecallPreset(5)"}},
        {Qt::Key_1, {}, {"RecallPreset(1)"}},
        {Qt::Key_9, {}, {"RecallPreset(9)"}},
        {Qt::Key_1, Qt::ControlModifier, {"StorePreset(1)"}},
        {Qt::Key_9, Qt::ControlModifier, {"StorePreset(9)"}},
        {Qt::Key_0, {}, {}},
        {Qt::Key_A, {}, {}},
    };
    for (const Row& row : rows) {
        now += 1000;
        Tap(row.key, row.modifiers);
        EXPECT_EQ(commands.Take(), row.calls) << "key " << std::hex << row.key << " modifiers " << row.modifiers;
    }
}

TEST_F(Panel, AHeldDigitRecallsOnce) {
    KeyDown(Qt::Key_3);
    KeyDown(Qt::Key_3, {}, true);
    KeyDown(Qt::Key_3, {}, true);
    KeyUp(Qt::Key_3);
    EXPECT_EQ(commands.Take(), (Calls{"RecallPreset(3)"}));
}

TEST_F(Panel, PresetMessagesAnswerTheResultAndRefuseNumbersOutsideOneToNine) {
    EXPECT_EQ(Send(platform::WM_DASH_PRESET, PRESET_STORE, 4), static_cast<LRESULT>(PresetResult::Done));
    commands.presetAnswer = PresetResult::NotStored;
    EXPECT_EQ(Send(platform::WM_DASH_PRESET, PRESET_RECALL, 2), static_cast<LRESULT>(PresetResult::NotStored));
    EXPECT_EQ(commands.Take(), (Calls{"StorePreset(4)", "RecallPreset(2)"}));
    for (const LPARAM number : {LPARAM{0}, LPARAM{10}, LPARAM{-1}, LPARAM{0x100000001}}) {
        EXPECT_EQ(Send(platform::WM_DASH_PRESET, PRESET_RECALL, number), static_cast<LRESULT>(PresetResult::OutOfRange))
            << number;
    }
    EXPECT_EQ(Send(platform::WM_DASH_PRESET, 7, 1), static_cast<LRESULT>(PresetResult::OutOfRange)) << "no such action";
    EXPECT_TRUE(commands.Take().empty()) << "refused before they reach the command layer";
}

TEST_F(Panel, ThePositionMessageAnswersThePanAndTiltAsSigned16BitHalves) {
    commands.panX = -40;
    commands.panY = 300;
    EXPECT_EQ(Send(platform::WM_DASH_POSITION, 0, 0), static_cast<LRESULT>(0x012CFFD8));
    commands.panX = 7;
    commands.panY = -2;
    EXPECT_EQ(Send(platform::WM_DASH_POSITION, 0, 0), static_cast<LRESULT>(0xFFFE0007));
}

TEST_F(Panel, ShiftWithMinusFocusesNearAndLeavesTheZoomAlone) {
    KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
    // With Shift held, a keyboard that has the underscore on its minus key sends Key_Underscore,
    // so the panel has to treat it as minus.
    KeyDown(Qt::Key_Underscore, Qt::ShiftModifier);
    // Button 7 starts disabled, yet the key still shows it pressed and sends FocusNear. Disabling
    // blocks the button messages, not the keys.
    EXPECT_EQ(panel->Button(7)->Look(), CMyButton::kPressed);
    EXPECT_EQ(panel->Button(1)->Look(), CMyButton::kNormal);
    KeyUp(Qt::Key_Underscore, Qt::ShiftModifier);
    EXPECT_EQ(panel->Button(7)->Look(), CMyButton::kNormal);
    KeyUp(Qt::Key_Shift);
    Drain();
    // FocusNear comes first, so pressing Shift alone sends nothing. One FocusStop belongs to the
    // release of the underscore and the other to the release of Shift.
    EXPECT_EQ(commands.Take(), (Calls{"FocusNear", "FocusStop", "FocusStop"}));
}

TEST_F(Panel, LosingTheFocusPutsBackTheLooksOfAHeldKey) {
    KeyDown(Qt::Key_Equal);
    KeyDown(Qt::Key_Left);
    EXPECT_EQ(panel->Button(2)->Look(), CMyButton::kPressed);
    // After the focus is lost, the key releases go to another window. The pressed looks therefore
    // have to be put back by this event, as no release will do it.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(panel.get(), &out);
    EXPECT_EQ(panel->Button(2)->Look(), CMyButton::kNormal);
    EXPECT_EQ(panel->Pad()->LookState(), CPanTiltButtion::kNormal);
    EXPECT_EQ(panel->Pad()->LookDirection(), -1);
}

TEST_F(Panel, EachWheelMessageIsOneZoomStep) {
    commands.zoomText = "102%";
    Wheel({0, 120});
    EXPECT_EQ(commands.Take(), (Calls{"ZoomStart(1)", "ZoomStop"}));
    EXPECT_EQ(panel->TextBox()->Text(), "102%");
    // A delta of 240 is two notches of a usual wheel, but it still gives a single step. Only the
    // sign of the vertical delta chooses the direction.
    Wheel({0, -240});
    EXPECT_EQ(commands.Take(), (Calls{"ZoomStart(-1)", "ZoomStop"}));
    // The vertical part is 0 here, so there is no direction to zoom in and no command may follow.
    Wheel({120, 0});
    EXPECT_TRUE(commands.calls.empty()) << "a sideways wheel does not zoom";
}

TEST_F(Panel, ButtonMessages) {
    struct Row {
        WPARAM kind;
        LPARAM id;
        Calls calls;
    };
    // The rows show what the kinds do: 1 starts an action, 2 ends it, and 4 does a whole step at
    // once, so zoom button 2 gives ZoomStart(1) and ZoomStop in one message. Kind 3, unknown ids
    // such as 99 and disabled buttons give no command, but the message still returns 0.
    const Row rows[] = {
        {1, 1, {"ZoomStart(-1)"}}, {1, 2, {"ZoomStart(1)"}}, {1, 3, {"ZoomHome"}}, {2, 1, {"ZoomStop"}},
        {2, 2, {"ZoomStop"}},      {1, 7, {}},  // focus buttons disabled: nothing
        {1, 8, {}},                {2, 7, {}},                {2, 12, {"SetRecord(1)"}},
        {3, 2, {}},                {1, 0, {}},                {2, 99, {}},
        {4, 2, {"ZoomStart(1)", "ZoomStop"}},  {4, 1, {"ZoomStart(-1)", "ZoomStop"}},
        {4, 3, {"ZoomHome"}},      {4, 4, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Send(WM_DASH_BUTTON, row.kind, row.id), 0);
        EXPECT_EQ(commands.Take(), row.calls) << "kind " << row.kind << " id " << row.id;
    }

    // The mount version is read when the message arrives. With 1.9 the whole step of kind 4 ends
    // in ZoomStopAfterOneStep in place of ZoomStop.
    commands.version = "1.9";
    Send(WM_DASH_BUTTON, 4, 2);
    EXPECT_EQ(commands.Take(), (Calls{"ZoomStart(1)", "ZoomStopAfterOneStep"}));

    Send(WM_DASH_MODE, 1, 9);  // manual focus enables the focus buttons
    EXPECT_EQ(commands.Take(), Calls{"SetAutoFocus(0)"});
    EXPECT_FALSE(panel->Button(7)->IsDisabled());
    EXPECT_FALSE(panel->Button(8)->IsDisabled());
    // The same ids gave no command in the table above. They work now only because the mode message
    // has enabled both focus buttons.
    for (const Row& row : {Row{1, 7, {"FocusNear"}}, Row{1, 8, {"FocusFar"}}, Row{2, 7, {"FocusStop"}},
                           Row{2, 8, {"FocusStop"}}}) {
        Send(WM_DASH_BUTTON, row.kind, row.id);
        EXPECT_EQ(commands.Take(), row.calls) << "kind " << row.kind << " id " << row.id;
    }
    EXPECT_EQ(commands.Take(), Calls{});

    // Button 11 sends the main window the same command, 32790, as menu item 32795 does. It is
    // posted, so the queue must be drained before main.seen is read.
    Send(WM_DASH_BUTTON, 2, 11);
    Drain();
    EXPECT_EQ(main.seen, (std::vector<Message>{{WM_COMMAND, 32790, 0}}));
    panel->show();
    Send(WM_DASH_BUTTON, 2, 0);
    EXPECT_FALSE(panel->isVisible()) << "the hide button hides the Dashboard";
}

TEST_F(Panel, ModeMessages) {
    // The first argument is the opposite of the value sent on: 1 with id 9 becomes
    // SetAutoFocus(0), and 0 with id 10 becomes SetRecord(1). Id 11 has no mode, so five messages
    // give only four commands.
    Send(WM_DASH_MODE, 1, 9);
    Send(WM_DASH_MODE, 0, 9);
    EXPECT_TRUE(panel->Button(7)->IsDisabled());
    EXPECT_TRUE(panel->Button(8)->IsDisabled());
    Send(WM_DASH_MODE, 0, 10);
    Send(WM_DASH_MODE, 1, 10);
    Send(WM_DASH_MODE, 0, 11);
    EXPECT_EQ(commands.Take(), (Calls{"SetAutoFocus(0)", "SetAutoFocus(1)", "SetRecord(1)", "SetRecord(0)"}));
}

TEST_F(Panel, PanTiltMessages) {
    struct Row {
        WPARAM kind;
        LPARAM second;
        Calls calls;
    };
    const Row rows[] = {
        {0, 0, {"PanLeft(10)"}},  {0, 1, {"PanRight(10)"}}, {0, 2, {"TiltUp(10)"}}, {0, 3, {"TiltDown(10)"}},
        {0, 4, {"PanTiltHome"}},  {0, 5, {}},               {0, -1, {}},            {3, 1, {"PanRight(1)"}},
        {4, 0x0028FFD8, {"MoveTo(-40,40)"}},
        {1, CPanTiltButtion::PackDrag(3, -2), {"PadMove(3,2)"}},
        {5, static_cast<LPARAM>(0xFFFE0028u), {"AimBy(40,-2)"}},
        {6, 1, {}},
    };
    for (const Row& row : rows) {
        Send(WM_DASH_PANTILT, row.kind, row.second);
        EXPECT_EQ(commands.Take(), row.calls) << "kind " << row.kind << " second " << row.second;
    }
    commands.canPanTilt = false;
    panel->RefreshStatus();
    Send(WM_DASH_PANTILT, 0, 0);
    Send(WM_DASH_PANTILT, 4, 0);
    EXPECT_TRUE(commands.calls.empty()) << "a disabled pad takes no pan or tilt";
}

TEST_F(Panel, ZoomToSetsTheFactorAndRefreshesStatusAndText) {
    commands.zoomText = "150%";
    // The argument counts tenths: 15 is a factor of 1.50, which is published as 150 percent.
    EXPECT_EQ(Send(WM_DASH_ZOOMTO, 15), 0);
    EXPECT_EQ(commands.Take(), Calls{"SetDigitalZoom(1.50)"});
    EXPECT_EQ(remote::ReadRemoteStatus().zoom_percent, 150);
    EXPECT_EQ(panel->TextBox()->Text(), "150%");
    commands.zoomText = "optical";
    // This message makes the panel read the zoom text again, without a zoom command of its own.
    Send(WM_PTZ_CHANGED, 0);
    EXPECT_EQ(panel->TextBox()->Text(), "optical");
}

TEST_F(PanelTest, TheStatusRefreshFollowsTheCommandLayer) {
    struct Row {
        const char* name;
        std::function<void(RecordingCommands&)> state;
        bool autoEnabled, autoChecked, focusButtonsEnabled;
        bool recordShown, recordEnabled, recordChecked, cameraMenu, padEnabled;
        int background;
        remote::RemoteStatus status;
    };
    // The status fields are pan/tilt, zoom kind, zoom percent, focus, record and snapshot. A
    // factor of 1.25 becomes 125 with kind 1, and a device zoom has kind 2. In the camcorder rows
    // focus is 1 for automatic and 2 for manual. Record state 0 is published as 2, state 1 as 1
    // and an unknown state as 0.
    const Row rows[] = {
        {"digital zoom, nothing to pan", [](RecordingCommands& c) { c.canPanTilt = false; c.zoom = 1.25f; },
         false, true, false, true, false, false, false, false, 136, {0, 1, 125, 0, 0, 0}},
        {"camcorder on auto focus, record-pause",
         [](RecordingCommands& c) {
             c.fireWire = c.deviceZoom = c.focusControl = c.autoFocus = true;
             c.record = 0;
         },
         true, true, false, true, true, false, false, true, 136, {1, 2, 100, 1, 2, 0}},
        {"camcorder on manual focus, recording",
         [](RecordingCommands& c) {
             c.fireWire = c.deviceZoom = c.focusControl = true;
             c.record = 1;
         },
         true, false, true, true, true, true, false, true, 136, {1, 2, 100, 2, 1, 0}},
        {"camcorder with an unknown record state",
         [](RecordingCommands& c) { c.fireWire = c.deviceZoom = c.focusControl = true; },
         true, false, true, true, false, false, false, true, 136, {1, 2, 100, 2, 0, 0}},
        {"mount 1.9 without a camcorder",
         [](RecordingCommands& c) {
             c.deviceZoom = true;
             c.version = "1.9";
         },
         false, true, false, false, false, false, true, true, 253, {1, 2, 100, 1, 0, 0}},
        {"mount 1.7", [](RecordingCommands& c) {
             c.deviceZoom = c.focusControl = true;
             c.version = "1.7";
             c.record = 0;
         },
         true, false, true, true, true, false, false, true, 136, {1, 2, 100, 2, 2, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The object is reset in place because the panel is given its address. Without the reset,
        // flags set by one row would leak into the next.
        commands = RecordingCommands{};
        row.state(commands);
        // Replaces the panel of the previous row. The assignment in Make destroys the old panel
        // before Create runs on the new one, so the window registered last is the new one.
        Make();
        // Reads the state now, so that the checks need not wait for the timer.
        panel->RefreshStatus();
        CMyCheckButton* autoFocus = panel->CheckButton(9);
        CMyCheckButton* record = panel->CheckButton(10);
        EXPECT_EQ(!autoFocus->IsDisabled(), row.autoEnabled);
        EXPECT_EQ(autoFocus->IsChecked() == 1, row.autoChecked);
        EXPECT_EQ(!panel->Button(7)->IsDisabled(), row.focusButtonsEnabled);
        EXPECT_EQ(!panel->Button(8)->IsDisabled(), row.focusButtonsEnabled);
        EXPECT_EQ(!record->isHidden(), row.recordShown);
        EXPECT_EQ(!record->IsDisabled(), row.recordEnabled);
        EXPECT_EQ(record->IsChecked() == 1, row.recordChecked);
        EXPECT_EQ(panel->CameraMenuShown(), row.cameraMenu);
        // The camera-menu button takes the place of the record button. In the mount 1.9 row button
        // 12 is shown, record is hidden and the background changes from 136 to 253.
        EXPECT_EQ(!panel->Button(12)->isHidden(), row.cameraMenu);
        EXPECT_EQ(!panel->Pad()->IsDisabled(), row.padEnabled);
        EXPECT_EQ(panel->BackgroundBitmap(), row.background);
        EXPECT_TRUE(SameStatus(remote::ReadRemoteStatus(), row.status)) << Describe(remote::ReadRemoteStatus());
        EXPECT_TRUE(commands.calls.empty()) << "a refresh only reads";
    }
}

TEST_F(Panel, TheCameraMenuButtonGivesWayWhenACamcorderAppears) {
    commands.version = "1.9";
    // Sends the timer message by hand, which refreshes the status at once and keeps the test
    // independent of real time.
    Send(WM_TIMER, 1);
    ASSERT_TRUE(panel->CameraMenuShown());
    Send(WM_DASH_BUTTON, 2, 12);
    EXPECT_EQ(commands.Take(), Calls{"SetRecord(1)"}) << "the camera-menu button toggles record";
    // The version stays 1.9, so the change that follows comes from the camcorder alone: it takes
    // precedence over the mount version.
    commands.fireWire = true;
    commands.record = 0;
    Send(WM_TIMER, 1);
    EXPECT_FALSE(panel->CameraMenuShown());
    EXPECT_TRUE(panel->Button(12)->isHidden());
    EXPECT_FALSE(panel->CheckButton(10)->isHidden());
    EXPECT_FALSE(panel->CheckButton(10)->IsDisabled());
}

TEST_F(Panel, TheTimerPublishesTheStatusForTheWebServer) {
    commands.deviceZoom = commands.fireWire = commands.focusControl = true;
    commands.record = 1;
    // Tells the panel that a camera is there, which accounts for the final 1, the snapshot field,
    // in the wanted status.
    Send(WM_DASH_DEVICE, 1);
    const remote::RemoteStatus wanted{1, 2, 100, 2, 1, 1};
    // No refresh is requested here. The wait keeps the event loop running so that the panel's own
    // timer can fire, and gives up after kWaitMs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return SameStatus(remote::ReadRemoteStatus(), wanted); }, kWaitMs))
        << Describe(remote::ReadRemoteStatus());
}

// ---------------------------------------------------------------- menu

struct SeenMenu {
    // Holds the ids in menu order, with a 0 for each separator. The maps below leave the
    // separators out.
    std::vector<int> ids;
    std::map<int, std::string> texts;
    std::map<int, bool> grayed, checked;
    int shown = 0;
};

class Menu : public Panel {
protected:
    SeenMenu seen;
    // The item the replaced popup reports as chosen; 0 means that the menu was closed without a
    // choice.
    int choose = 0;

    Menu() {
        // Stands in for the real popup, which would block the test until somebody chose an item.
        // The function captures this fixture, so the destructor of PanelTest removes it; otherwise
        // a later menu would call into a destroyed object.
        platform::ui::CMenu::SetPopupPresenter([this](platform::ui::CMenu& menu, QPoint at) {
            EXPECT_EQ(at, desktop.cursor) << "shown at the pointer";
            ++seen.shown;
            seen.ids = menu.ItemIds();
            for (int id : seen.ids) {
                // Separators share the id 0 and have no text or state of their own to look up.
                if (id == 0) continue;
                seen.texts[id] = menu.ItemText(id);
                seen.grayed[id] = menu.IsGrayed(id);
                seen.checked[id] = menu.IsChecked(id);
            }
            return choose;
        });
    }
};

TEST_F(Menu, ItemsTextsAndStatesWithoutACameraServerOrMount) {
    Send(WM_DASH_BUTTON, 2, 5);
    ASSERT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.ids, (std::vector<int>{32793, 32796, 0, 32794, 32795, 0, 32803, 0, 32804, 0, 32836, 32843, 0,
                                          32806, 32797, 32798}));
    const std::map<int, std::string> texts{{32793, "Always on top"},
                                           {32796, "Hide Dashboard"},
                                           {32794, "Load Video Device"},
                                           {32795, "Video Device Settings..."},
                                           {32803, "Remote Control Settings ..."},
                                           {32804, "Select Swivelrig / Gantryx ..."},
                                           {32836, "Set Pan / Tilt / Zoom Options..."},
                                           {32843, "Auto Framing"},
                                           {32806, "Help ..."},
                                           {32797, "About"},
                                           {32798, "Close"}};
    EXPECT_EQ(seen.texts, texts);
    EXPECT_TRUE(seen.checked[32793]) << "the panel starts top-most";
    EXPECT_FALSE(seen.checked[32803]);
    EXPECT_FALSE(seen.checked[32843]) << "the auto-framing starts off";
    for (const auto& [id, grayed] : seen.grayed) EXPECT_EQ(grayed, id == 32804) << id;
}

TEST_F(Menu, ACameraTheServerAndAMountChangeTheirItems) {
    // The panel was given the addresses of camera and onlyZoom and functions that read the other
    // members. Changes made after creation therefore show the next time the menu opens.
    camera = DeviceRecord{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};
    serverRunning = true;
    serverPort = 9123;
    mounts = 1;
    Send(WM_DASH_BUTTON, 2, 5);
    EXPECT_EQ(seen.texts[32794], "Release Video Device : Sim Cam ");
    EXPECT_FALSE(seen.grayed[32795]);
    EXPECT_EQ(seen.texts[32803], "Remote Control Settings ... 9123");
    EXPECT_TRUE(seen.checked[32803]);
    EXPECT_FALSE(seen.grayed[32804]);

    // The camera record is still filled in, but with this flag set the menu offers to load a
    // device, as if none were loaded.
    onlyZoom = 1;  // the camera only serves as the zoom device
    Send(WM_DASH_BUTTON, 2, 5);
    EXPECT_EQ(seen.texts[32794], "Load Video Device");
}

TEST_F(Menu, EachItemIsForwardedToTheMainWindowOrActsHere) {
    const std::pair<int, WPARAM> forwarded[] = {{32794, 32772}, {32795, 32790}, {32803, 32801}, {32804, 32799},
                                                {32836, 32835}, {32843, 32840}, {32806, 32805}, {32797, 32773},
                                                {32798, 32771}};
    for (const auto& [item, command] : forwarded) {
        choose = item;
        Send(WM_DASH_BUTTON, 2, 5);
        Drain();
        ASSERT_FALSE(main.seen.empty()) << item;
        EXPECT_EQ(main.seen.back(), (Message{WM_COMMAND, command, 0})) << item;
    }
    choose = 32793;
    Send(WM_DASH_BUTTON, 2, 5);
    Drain();
    EXPECT_FALSE(panel->IsTopMost());
    Send(WM_DASH_BUTTON, 2, 5);
    Drain();
    EXPECT_TRUE(panel->IsTopMost());

    panel->show();
    choose = 32796;
    Send(WM_DASH_BUTTON, 2, 5);
    Drain();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(Menu, TheWebRemotesFramingModeReachesTheMainWindowAsOnOrOff) {
    Send(WM_DASH_MODE, 0, 11);
    Send(WM_DASH_MODE, 1, 11);
    Drain();
    ASSERT_GE(main.seen.size(), 2u);
    EXPECT_EQ(main.seen[main.seen.size() - 2], (Message{WM_COMMAND, 32841, 0}));
    EXPECT_EQ(main.seen.back(), (Message{WM_COMMAND, 32842, 0}));
}

TEST_F(Menu, ARightClickOnTheBackgroundOrTheTextBoxOpensItButNotOnAButton) {
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // The events go to the native window, so Qt itself finds the widget under the point. Sending
    // them straight to a widget would not show that the text box lets the click through.
    QWindow* window = panel->windowHandle();
    QTest::mousePress(window, Qt::RightButton, {}, QPoint(70, 105));  // background
    QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(70, 105));
    EXPECT_EQ(seen.shown, 1);
    QTest::mousePress(window, Qt::RightButton, {}, QPoint(60, 8));  // the text box
    QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(60, 8));
    EXPECT_EQ(seen.shown, 2);
    // The point lies inside button 2, which spans x 101 to 128 and y 24 to 50. The Drain below
    // also gives a posted menu the chance to appear before the count is checked.
    QTest::mousePress(window, Qt::RightButton, {}, QPoint(115, 37));  // zoom-in button
    QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(115, 37));
    Drain();
    EXPECT_EQ(seen.shown, 2);
}

TEST_F(Panel, ALeftDragOnTheBodyOrTheTextBoxMovesTheDashboard) {
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QPoint start = panel->pos();
    const auto drag = [&](QWidget* on, QPoint local, QPoint by) {
        // Taken anew for each drag, because the first one has already moved the panel and with it
        // the text box.
        const QPoint global = on->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(on, &press);
        // A move names no button that changed, but lists the left button as still held. That is
        // how Qt describes a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(local + by), QPointF(global + by), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(on, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local + by), QPointF(global + by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(on, &release);
    };
    drag(panel.get(), {70, 105}, {-30, -12});
    EXPECT_EQ(panel->pos(), start + QPoint(-30, -12));
    drag(panel->TextBox(), {20, 4}, {-5, -40});
    // The moves add up from the start: -30 - 5 = -35 across and -12 - 40 = -52 down.
    EXPECT_EQ(panel->pos(), start + QPoint(-35, -52));
}

// With a window manager that moves it: a click (press and release without
// moving) must never hand the window manager a move, which it would end only
// at the next click, wherever that is.
TEST_F(PanelTest, OnlyAPointerThatMovesPastTheDragDistanceStartsTheWindowManagersMove) {
    int moves = 0;
    systemMove = [&](QWindow*) {
        ++moves;
        return true;
    };
    Make();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QPoint start = panel->pos();
    const int near = QApplication::startDragDistance() / 2;
    const auto gesture = [&](QPoint local, QPoint by) {
        const QPoint global = panel->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &press);
        if (by != QPoint()) {
            QMouseEvent move(QEvent::MouseMove, QPointF(local + by), QPointF(global + by), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(panel.get(), &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local + by), QPointF(global + by), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &release);
    };
    gesture({70, 105}, {});  // a click on an empty part of the body
    gesture({30, 100}, {});  // then one elsewhere
    gesture({70, 105}, {near, 0});  // a hand that shakes a little
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(panel->pos(), start);
    gesture({70, 105}, {-40, -20});
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(panel->pos(), start) << "the window manager moves it, not the panel";
}

// A click on the body's artwork (the "VISTRELO" label) gives the panel the
// keyboard, as a click on a button does.
TEST_F(Panel, AClickOnTheLabelGivesThePanelTheKeys) {
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other)) GTEST_SKIP() << "this platform does not activate windows";
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(30, 100));
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    now += 1000;
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Equal);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Left);
    Drain();
    EXPECT_EQ(commands.Take(), (Calls{"ZoomStart(1)", "ZoomStop", "PanLeft(1)"}));
}

TEST_F(Panel, ClosingOnlyHides) {
    panel->show();
    Send(WM_CLOSE, 0);
    EXPECT_FALSE(panel->isVisible());
    panel->show();
    // close() returns false because the panel refuses the close event after hiding itself. The
    // window and its controls stay alive, unlike after DestroyPanel.
    EXPECT_FALSE(panel->close());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_NE(panel->Button(0), nullptr);
}

TEST_F(Panel, TheSnapshotButtonShowsTheSnapshotDialogOnlyWithACamera) {
    ASSERT_NE(panel->SnapshotDialog(), nullptr) << "created with the panel, hidden";
    QWidget* dialog = panel->SnapshotDialog();
    EXPECT_FALSE(dialog->isVisible());
    panel->show();
    CMyButton* snapshot = panel->Button(6);
    // The button is 16 by 16, so this is a click on its centre. It goes through the button itself,
    // which ignores it while disabled.
    Press(snapshot, {8, 8});
    Release(snapshot, {8, 8});
    Drain();
    EXPECT_FALSE(dialog->isVisible()) << "no camera: the button is disabled";

    Send(WM_DASH_DEVICE, 1);
    Press(snapshot, {8, 8});
    Release(snapshot, {8, 8});
    Drain();
    EXPECT_TRUE(dialog->isVisible());
    Send(WM_DASH_DEVICE, 0);
    EXPECT_FALSE(dialog->isVisible()) << "the camera went: so does the dialog";
    EXPECT_TRUE(snapshot->IsDisabled());

    Send(WM_DASH_DEVICE, 1);
    // The message for the release of button 6 opens the dialog just as the click above did.
    Send(WM_DASH_BUTTON, 2, 6);
    ASSERT_TRUE(dialog->isVisible());
    panel->hide();
    EXPECT_FALSE(dialog->isVisible()) << "hiding the Dashboard hides the dialog";
}

// ---------------------------------------------------------------- image

class Image : public PanelTest {
protected:
    static constexpr int kWidth = 320, kHeight = 240;
    // A row takes 320 * 3 = 960 bytes, already a multiple of 4, so the rows need no padding and
    // the plain index below is right.
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWidth * kHeight * 3);
    std::vector<int> modes;
    bool frameComes = true;

    Image() {
        // Bottom-up rows of blue, green, red bytes: the top half of the picture
        // (the last rows in memory) red, the bottom half blue.
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = &frame[static_cast<std::size_t>((row * kWidth + x) * 3)];
                // Row 0 is the lowest line of the picture. Rows 0 to 119 get the bytes 255, 0, 0
                // (blue) and rows 120 to 239 get 0, 0, 255 (red).
                const bool top = row >= kHeight / 2;
                p[0] = top ? 0 : 255;
                p[1] = 0;
                p[2] = top ? 255 : 0;
            }
        // Has to be set before Make, which passes it to the panel in the links. That is why this
        // fixture does not derive from Panel.
        grab = [this](int mode, int* width, int* height) -> std::uint8_t* {
            modes.push_back(mode);
            // Reports that no frame came and leaves the width and height unset, so the panel must
            // test the pointer before it uses them.
            if (!frameComes) return nullptr;
            *width = kWidth;
            *height = kHeight;
            // The memory stays with the fixture; the panel gets a pointer and must not free it.
            return frame.data();
        };
        Make();
    }

    // As the web server asks: a synchronous send from its own thread.
    LRESULT RequestImage() {
        // Held for the whole request. The panel answers on this same thread during the wait below,
        // so its handler must not lock this mutex again: it is not recursive.
        std::lock_guard<std::mutex> hold(remote::ImageBufferLock());
        std::atomic<bool> done{false};
        LRESULT written = -1;
        const HWND dashboard = remote::DashboardWindow();
        // The send blocks this thread until the panel has answered, and the panel needs the event
        // loop of the test thread for that. Joining at once, without the wait, would leave both
        // threads waiting for each other.
        std::thread server([&] {
            written = platform::SendMessage(dashboard, WM_DASH_GETIMAGE, 0,
                                            reinterpret_cast<LPARAM>(remote::ImageBuffer()));
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
        // After the join the value in written can be read without a race.
        server.join();
        return written;
    }
};

TEST_F(Image, WithoutACameraTheAnswerIsZeroBytes) {
    EXPECT_EQ(RequestImage(), 0);
    EXPECT_TRUE(modes.empty()) << "no grab while the snapshot button is disabled";
    Send(WM_DASH_DEVICE, 1);
    // The camera is present now, so the panel does ask for a frame, but gets a null pointer and
    // must answer with 0 bytes.
    frameComes = false;
    EXPECT_EQ(RequestImage(), 0) << "no frame in time";
    Send(WM_DASH_DEVICE, 0);
    EXPECT_TRUE(panel->Button(6)->IsDisabled());
    EXPECT_EQ(RequestImage(), 0);
}

TEST_F(Image, WithACameraTheAnswerIsAJpegOfTheOutputSizeTheRightWayUp) {
    Send(WM_DASH_DEVICE, 1);
    EXPECT_FALSE(panel->Button(6)->IsDisabled());
    const LRESULT written = RequestImage();
    ASSERT_GT(written, 0);
    EXPECT_EQ(modes, std::vector<int>{0}) << "the output-size grab";
    const QByteArray bytes(reinterpret_cast<const char*>(remote::ImageBuffer()), static_cast<int>(written));
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xD8", 2));
    EXPECT_EQ(bytes.right(2), QByteArray("\xFF\xD9", 2)) << "exactly the stream, nothing after it";
    const QImage image = QImage::fromData(bytes, "JPG");
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    const QRgb top = image.pixel(160, 30), bottom = image.pixel(160, 210);
    EXPECT_GT(qRed(top), 200);
    EXPECT_LT(qBlue(top), 60);
    EXPECT_GT(qBlue(bottom), 200);
    EXPECT_LT(qRed(bottom), 60);
    EXPECT_EQ(frame[2], 0) << "the grabbed frame is left as it was";
    // The same stream as the picture turned top-down RGB and then encoded.
    std::vector<std::uint8_t> prepared(frame);
    snapshot::FlipRows(prepared.data(), kWidth * 3, kHeight);
    snapshot::SwapRedBlue(prepared.data(), kWidth, kHeight);
    std::vector<std::uint8_t> expected(remote::kImageBufferSize);
    const std::size_t size = snapshot::WriteJpeg(nullptr, expected.data(), expected.size(), prepared.data(), kWidth,
                                                 kHeight, 1, snapshot::kRemoteJpegQuality);
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<int>(size)));
}

// ---------------------------------------------------------------- life cycle

TEST_F(Panel, DestroyingSavesTheSnapshotSettingsAndLeavesTheWebServer) {
    std::snprintf(panel->Snap().SingleImage, sizeof panel->Snap().SingleImage, "%s", "/tmp/desk.jpg");
    // Kept from before the destruction, so that the old handle can be used afterwards to check
    // that a message to it returns 0.
    const HWND hwnd = panel->GetSafeHwnd();
    panel->DestroyPanel();
    EXPECT_EQ(panel->Button(0), nullptr);
    EXPECT_EQ(panel->Pad(), nullptr);
    EXPECT_EQ(remote::DashboardWindow(), nullptr);
    // Starts out zeroed, so the path compared below can only come from the settings that
    // DestroyPanel stored.
    SnapSettings stored{};
    LoadSnapSettings(stored);
    EXPECT_STREQ(stored.SingleImage, "/tmp/desk.jpg");
    EXPECT_EQ(platform::SendMessage(hwnd, WM_DASH_BUTTON, 1, 2), 0);
    Send(WM_TIMER, 1);
    Tap(Qt::Key_Left);
    EXPECT_TRUE(commands.calls.empty()) << "nothing reaches the command layer any more";
    panel.reset();  // and the destructor does not run it twice
}

TEST_F(Panel, ActivationChangesTheTextBoxColours) {
    QEvent change(QEvent::ActivationChange);
    // The panel has not been shown, so it cannot be active and takes the inactive colours. They
    // differ from the 0xC8C8C8 it has at creation, which shows that the event was handled.
    QApplication::sendEvent(panel.get(), &change);  // not the active window
    EXPECT_EQ(panel->TextBox()->TextColor(), 0xB4B4B4u);
    EXPECT_EQ(panel->TextBox()->AccentColor(), 0u);
    panel->show();
    panel->activateWindow();
    // Some platforms, such as those without a window manager, never make a window active. The rest
    // is then skipped, not failed.
    if (!QTest::qWaitForWindowActive(panel.get())) GTEST_SKIP() << "this platform does not activate windows";
    EXPECT_EQ(panel->TextBox()->TextColor(), 0xFFFFFFu);
    // In 0x00BBGGRR this is full blue, so the text box fades from blue at its edges while the
    // panel is active.
    EXPECT_EQ(panel->TextBox()->AccentColor(), 0xFF0000u);
}

}  // namespace
