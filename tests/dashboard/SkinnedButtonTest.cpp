// The skinned push and check buttons: pictures per state, the shape from the
// mask, and the notifications to the parent.
#include <QTest>
#include <QWindow>

#include "dashboard/CMyButton.h"
#include "dashboard/CMyCheckButton.h"
#include "dashboard/DashboardFixture.h"

using namespace test;
using platform::WM_DASH_BUTTON;
using platform::WM_DASH_MODE;

namespace {

// The id given to Create; it comes back as lParam in the button's messages.
constexpr int kId = 2;

// A 28 x 27 push button at (20, 10) on a recording parent. The tests see picture 141 when normal,
// 142 when pressed, 139 under the pointer and 140 when disabled; mask 170 gives the shape.
class SkinnedButton : public DashboardTest {
protected:
    Host host;
    CMyButton button{"+ key zooms in"};

    SkinnedButton() {
        host.resize(200, 120);
        // The zoom-in button's pictures: normal 141, pressed 142, hover 141, mask 170, disabled 141.
        button.Create(&host, 141, 142, 139, 170, 140, 20, 10, kId, false);
    }

    // Each fixture picture is filled with a single colour, so one pixel tells which picture is
    // drawn.
    QRgb PixelAt(QPoint at) { return button.grab().toImage().pixel(at); }
};

TEST_F(SkinnedButton, TakesTheNormalPicturesSizeAndTheMasksShape) {
    EXPECT_EQ(button.geometry(), QRect(20, 10, 28, 27));
    EXPECT_EQ(button.Text(), "+ key zooms in");
    EXPECT_EQ(button.toolTip(), "+ key zooms in");
    const QRegion shape = button.Shape();
    // The mask cuts 4 x 4 squares off the corners: (27, 26) is the button's last pixel, column 3
    // is the last one cut and column 4 the first one kept.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(27, 26)));
    EXPECT_FALSE(shape.contains(QPoint(kCornerCut - 1, 26)));
    EXPECT_TRUE(shape.contains(QPoint(kCornerCut, 0)));
    EXPECT_TRUE(shape.contains(QPoint(14, 13)));
    // A button made without a text reports the word NULL, not an empty string.
    EXPECT_EQ(CMyButton().Text(), "NULL");
}

TEST_F(SkinnedButton, PressIsSentAtOnceAndTheReleaseIsPostedWhereverThePointerIs) {
    Press(&button, {14, 13});
    // Sent: handled before the press returns.
    ASSERT_EQ(host.seen, (std::vector<Message>{{WM_DASH_BUTTON, 1, kId}}));
    EXPECT_EQ(button.Look(), CMyButton::kPressed);
    EXPECT_EQ(PixelAt({14, 13}), FixtureColour(142));

    // Moving off the shape changes only the look. The press stays in force, which is why returning
    // to the shape shows the pressed picture without a new press.
    Move(&button, {80, 60}, Qt::LeftButton);
    EXPECT_EQ(button.Look(), CMyButton::kNormal) << "dragged out, it shows its normal picture";
    Move(&button, {1, 1}, Qt::LeftButton);
    EXPECT_EQ(button.Look(), CMyButton::kNormal) << "a cut-away corner is outside too";
    Move(&button, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(button.Look(), CMyButton::kPressed) << "and pressed again when back on the shape";

    // The release counts even outside the button, so a parent that started something on the press
    // gets its end. The pan/tilt pad differs: released outside, it posts nothing.
    Release(&button, {80, 60});
    EXPECT_EQ(host.seen.size(), 1u) << "the release is posted, not sent";
    ASSERT_TRUE(host.Drain());
    // wParam tells the event: 1 for the press, 2 for the release.
    EXPECT_EQ(host.seen, (std::vector<Message>{{WM_DASH_BUTTON, 1, kId}, {WM_DASH_BUTTON, 2, kId}}));
    EXPECT_EQ(button.Look(), CMyButton::kNormal);
}

TEST_F(SkinnedButton, HoverLightsOnlyOnTheShapeAndShiftWithTheLeftButtonIsHovering) {
    Move(&button, {1, 1}, Qt::NoButton);
    EXPECT_EQ(button.MouseState(), CMyButton::kNormal);
    Move(&button, {14, 13}, Qt::NoButton);
    EXPECT_EQ(button.MouseState(), CMyButton::kHover);
    EXPECT_EQ(PixelAt({14, 13}), FixtureColour(139));
    // Inside the rectangle but in the bottom-right cut, which covers columns 24 to 27 and rows 23
    // to 26.
    Move(&button, {26, 25}, Qt::NoButton);
    EXPECT_EQ(button.MouseState(), CMyButton::kNormal);

    // Neither Shift with the left button nor both buttons together count as a drag: the state is
    // hover in both cases.
    Move(&button, {14, 13}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(button.MouseState(), CMyButton::kHover);
    Move(&button, {14, 13}, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(button.MouseState(), CMyButton::kHover);
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(SkinnedButton, DisabledShowsItsPictureAndReportsOnlyTheRightButton) {
    button.SetDisabled(true);
    EXPECT_EQ(PixelAt({14, 13}), FixtureColour(140));
    Move(&button, {14, 13}, Qt::NoButton);
    Press(&button, {14, 13});
    Release(&button, {14, 13});
    EXPECT_EQ(PixelAt({14, 13}), FixtureColour(140)) << "whatever the mouse does";
    // The right button is reported as wParam 3 even while the button is disabled; the left press
    // and release before it leave no message.
    Press(&button, {14, 13}, Qt::RightButton);
    ASSERT_TRUE(host.Drain());
    EXPECT_EQ(host.seen, (std::vector<Message>{{WM_DASH_BUTTON, 3, kId}}));

    button.SetDisabled(false);
    EXPECT_EQ(PixelAt({14, 13}), FixtureColour(141)) << "enabling redraws at once";
}

TEST_F(SkinnedButton, ClicksInTheCutAwayCornersFallThroughToTheParent) {
    // Through the window, so Qt's own hit test (which honours the shape) picks the receiver.
    host.show();
    // The clicks below need the host's native window, and windowHandle() has none to return before
    // the host has been shown or otherwise given one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QWindow* window = host.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 10));            // top-left corner, cut away
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20 + 27, 10 + 26));  // bottom-right corner
    ASSERT_TRUE(host.Drain());
    EXPECT_TRUE(host.seen.empty());
    // The counter-check: a click in the middle arrives through the same window, so the silence
    // before it comes from the shape and not from clicks that never got through.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20 + 14, 10 + 13));
    ASSERT_TRUE(host.Drain());
    EXPECT_EQ(host.seen, (std::vector<Message>{{WM_DASH_BUTTON, 1, kId}, {WM_DASH_BUTTON, 2, kId}}));
}

// A 16 x 16 check button with id 10. The tests see picture 175 when unchecked, 176 when checked
// and 177 when disabled; its two texts are the tooltips for unchecked and checked.
class CheckButton : public DashboardTest {
protected:
    Host host;
    CMyCheckButton check{"Record to tape", "Recording to tape..."};

    CheckButton() {
        host.resize(100, 100);
        check.Create(&host, 175, 176, 175, 177, 11, 80, 10, true);
    }
    QRgb Pixel() { return check.grab().toImage().pixel(8, 8); }
};

TEST_F(CheckButton, ALeftClickTogglesTellsTheParentAndSwitchesTheTooltip) {
    EXPECT_EQ(check.geometry(), QRect(11, 80, 16, 16));
    EXPECT_EQ(check.toolTip(), "Record to tape");
    EXPECT_EQ(Pixel(), FixtureColour(175));

    Press(&check, {8, 8});
    // wParam runs opposite to IsChecked: 0 reports that the button is now checked, 1 that it is
    // now unchecked. A receiver that reads it as the new state gets it backwards.
    EXPECT_EQ(host.seen, (std::vector<Message>{{WM_DASH_MODE, 0, 10}})) << "sent: now checked";
    EXPECT_EQ(check.IsChecked(), 1);
    EXPECT_EQ(check.toolTip(), "Recording to tape...");
    EXPECT_EQ(Pixel(), FixtureColour(176));
    // The toggle has already happened on the press; the release only ends this click so that the
    // next press starts a new one.
    Release(&check, {8, 8});

    Press(&check, {8, 8});
    EXPECT_EQ(host.seen.back(), (Message{WM_DASH_MODE, 1, 10})) << "now unchecked";
    EXPECT_EQ(check.toolTip(), "Record to tape");
    EXPECT_EQ(CMyCheckButton().CurrentText(), "Unchecked");
}

TEST_F(CheckButton, DisabledChangesNothingAndTheOwnerSetsTheState) {
    check.SetDisabled(true);
    EXPECT_EQ(Pixel(), FixtureColour(177));
    Press(&check, {8, 8});
    // Unlike the push button, a disabled check button does not report the right button either.
    Press(&check, {8, 8}, Qt::RightButton);
    ASSERT_TRUE(host.Drain());
    EXPECT_TRUE(host.seen.empty());
    EXPECT_EQ(check.IsChecked(), 0);

    // The state is kept while the button is disabled, though its picture stays 177; enabling it
    // then shows the checked picture 176.
    check.SetChecked(1);
    EXPECT_EQ(Pixel(), FixtureColour(177)) << "the disabled picture wins";
    check.SetDisabled(false);
    EXPECT_EQ(Pixel(), FixtureColour(176));
    EXPECT_TRUE(host.seen.empty()) << "SetChecked reports nothing";
}

}  // namespace
