// The pan/tilt pad: zones, the dot, click steps, drag reports and the
// pointer's wrap at the screen's edges.
#include <cstdint>

#include "dashboard/CPanTiltButtion.h"
#include "dashboard/DashboardFixture.h"

using namespace test;
using platform::WM_DASH_PANTILT;

namespace {

// The fixture's plain pictures keep every channel between 40 and 239, so a pure green pixel can
// only come from a dot.
constexpr QRgb kGreen = qRgb(0, 255, 0);
// A point of each zone of the fixture masks, and one in the ring that is in none.
const QPoint kInZone[5] = {{5, 20}, {50, 20}, {27, 3}, {27, 38}, {27, 20}};
// Row 14 lies below the up band (rows 0 to 11) and above the centre box (rows 16 to 24).
const QPoint kNoZone{27, 14};

// The cast to 16 bits brings the sign back: a low word of 0xFFDF reads as -33, not 65503.
std::int16_t Low(platform::LPARAM packed) { return static_cast<std::int16_t>(packed & 0xFFFF); }
std::int16_t High(platform::LPARAM packed) { return static_cast<std::int16_t>((packed >> 16) & 0xFFFF); }

// A pad on a recording parent. The host is declared first, so the pad is destroyed before the
// window it was created on.
class Pad : public DashboardTest {
protected:
    Host host;
    CPanTiltButtion pad;

    Pad() {
        // Without a frame the host's client area starts exactly at the position set below, which
        // puts the pad's top-left corner at (1105, 658) on the screen.
        host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        host.setGeometry(1100, 640, 136, 114);
        pad.Create(&host, 5, 18);
    }

    // Draws the pad into an image and samples one pixel, one right of and one below the zone's dot
    // position.
    bool DotShownAt(int direction) {
        const QImage image = pad.grab().toImage();
        return image.pixel(CPanTiltButtion::Zones()[static_cast<std::size_t>(direction)].dot + QPoint(1, 1)) == kGreen;
    }
    bool AnyDot() {
        for (int d = 0; d < 5; ++d)
            if (DotShownAt(d)) return true;
        return false;
    }
};

TEST_F(Pad, ZonesComeFromTheMasksInTheirTestOrder) {
    EXPECT_EQ(pad.geometry(), QRect(5, 18, 55, 41));
    EXPECT_EQ(pad.toolTip(), "Arrow keys pan and tilt, Home centers");
    for (int d = 0; d < 5; ++d) EXPECT_EQ(pad.ZoneAt(kInZone[d]), d) << "direction " << d;
    EXPECT_EQ(pad.ZoneAt(kNoZone), -1);
    // Left of the pad gives the same -1 as the ring between the zones.
    EXPECT_EQ(pad.ZoneAt({-3, 20}), -1);
}

TEST_F(Pad, AClickInEachZonePostsItsStepAndHomeFromTheCentre) {
    for (int d = 0; d < 5; ++d) {
        Press(&pad, kInZone[d]);
        EXPECT_EQ(pad.LookState(), CPanTiltButtion::kPressed);
        EXPECT_TRUE(DotShownAt(d)) << "pressed: the dot of direction " << d;
        Release(&pad, kInZone[d]);
    }
    Press(&pad, kNoZone);
    Release(&pad, kNoZone);
    // The steps are posted, so they reach host.seen only while Drain runs the event loop.
    ASSERT_TRUE(host.Drain());
    // A wParam of 0 marks a step and lParam is its direction. The click in the ring is posted as
    // well, with direction -1, so a receiver has to expect that value.
    EXPECT_EQ(host.seen, (std::vector<Message>{{WM_DASH_PANTILT, 0, 0},
                                               {WM_DASH_PANTILT, 0, 1},
                                               {WM_DASH_PANTILT, 0, 2},
                                               {WM_DASH_PANTILT, 0, 3},
                                               {WM_DASH_PANTILT, 0, 4},
                                               {WM_DASH_PANTILT, 0, -1}}));
}

TEST_F(Pad, HoverShowsTheDotOfTheZoneUnderThePointerAndNoneBetweenZones) {
    Move(&pad, kInZone[1], Qt::NoButton);
    EXPECT_EQ(pad.MouseState(), CPanTiltButtion::kHover);
    EXPECT_TRUE(DotShownAt(1));
    Move(&pad, kNoZone, Qt::NoButton);
    EXPECT_EQ(pad.MouseDirection(), -1);
    EXPECT_FALSE(AnyDot());
    // The pad is 55 wide, so x = 70 is outside it: the state goes back to normal, whereas in the
    // ring only the direction is lost.
    Move(&pad, {70, 20}, Qt::NoButton);
    EXPECT_EQ(pad.MouseState(), CPanTiltButtion::kNormal);
    EXPECT_FALSE(AnyDot());
}

TEST_F(Pad, ADragReportsDxAndMinusDyAndAReleaseOffThePadPostsNoStep) {
    Press(&pad, {10, 10});
    Move(&pad, {13, 8}, Qt::LeftButton);
    // There is no Drain before this check: the report must have been handled by the time the move
    // returns.
    ASSERT_EQ(host.seen.size(), 1u) << "drag reports are sent";
    EXPECT_EQ(host.seen[0].message, WM_DASH_PANTILT);
    EXPECT_EQ(host.seen[0].wParam, 1u);
    EXPECT_EQ(Low(host.seen[0].lParam), 3);
    EXPECT_EQ(High(host.seen[0].lParam), 2) << "up is positive";
    // Reports are relative to the last move, not to the press: from (13, 8) to (-20, 60) is 33
    // left and 52 down, so -33 and -52. Leaving the pad does not end the drag.
    Move(&pad, {-20, 60}, Qt::LeftButton);
    EXPECT_EQ(Low(host.seen[1].lParam), -33);
    EXPECT_EQ(High(host.seen[1].lParam), -52);
    EXPECT_EQ(pad.LookDirection(), -1) << "outside the pad: normal, no dot";
    Release(&pad, {-20, 60});
    ASSERT_TRUE(host.Drain());
    EXPECT_EQ(host.seen.size(), 2u) << "released outside: no step";
    // PackDrag takes the screen's dy and negates it: -1 fills the low word with 0xFFFF, and 1
    // becomes -1 and fills the high word too.
    EXPECT_EQ(CPanTiltButtion::PackDrag(-1, 1), static_cast<platform::LPARAM>(0xFFFFFFFF));
}

TEST_F(Pad, ADragThatReachesAScreenEdgeWrapsToThePadsCentreWithoutAJump) {
    const QPoint padOnScreen = pad.mapToGlobal(QPoint(0, 0));
    // The pad's left and right edges halved in whole numbers: (1105 + 1160) / 2 = 1132. The
    // vertical centre is (658 + 699) / 2 = 678.
    const int centreX = (padOnScreen.x() + padOnScreen.x() + 55) / 2;
    const int centreY = (padOnScreen.y() + padOnScreen.y() + 41) / 2;
    Press(&pad, {27, 20});
    // Mouse takes positions relative to the widget, so screen points are converted first; here
    // that gives a negative x, far left of the pad.
    const QPoint leftEdge = pad.mapFromGlobal(QPoint(0, 500));
    Move(&pad, leftEdge, Qt::LeftButton);
    // Only the axis that met the edge is centred; y stays at 500.
    ASSERT_EQ(desktop.moves, (std::vector<QPoint>{{centreX, 500}}));
    EXPECT_TRUE(host.seen.empty()) << "the wrap move reports nothing";
    // The pointer now moves on from where it was put.
    Move(&pad, pad.mapFromGlobal(QPoint(centreX - 4, 500)), Qt::LeftButton);
    ASSERT_EQ(host.seen.size(), 1u);
    // Measured from the wrapped position, x = 1132 to 1128. Measured from the edge it would be a
    // jump of 1128 to the right.
    EXPECT_EQ(Low(host.seen[0].lParam), -4);
    EXPECT_EQ(High(host.seen[0].lParam), 0);

    // Row 799 is the last of the 800 rows. This time y goes to the centre and x stays at 700; the
    // long move there is not reported either.
    Move(&pad, pad.mapFromGlobal(QPoint(700, 799)), Qt::LeftButton);  // bottom edge
    ASSERT_EQ(desktop.moves.size(), 2u);
    EXPECT_EQ(desktop.moves[1], QPoint(700, centreY));
    EXPECT_EQ(host.seen.size(), 1u);
    Move(&pad, pad.mapFromGlobal(QPoint(703, centreY - 5)), Qt::LeftButton);
    EXPECT_EQ(Low(host.seen[1].lParam), 3);
    EXPECT_EQ(High(host.seen[1].lParam), 5);
}

TEST_F(Pad, DraggingWithShiftOrCtrlHeldIsHoveringAndReportsNothing) {
    Press(&pad, {10, 10});
    // The left button is still held from the press, so the modifier alone turns these moves from
    // dragging into hovering.
    Move(&pad, {14, 12}, Qt::LeftButton, Qt::ShiftModifier);
    Move(&pad, {18, 12}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(host.seen.empty());
    EXPECT_EQ(pad.MouseState(), CPanTiltButtion::kHover);
}

TEST_F(Pad, DisabledShowsItsPictureAndIgnoresTheMouse) {
    pad.SetDisabled(true);
    EXPECT_EQ(pad.grab().toImage().pixel(1, 1), FixtureColour(180));
    Move(&pad, kInZone[0], Qt::NoButton);
    Press(&pad, kInZone[0]);
    Move(&pad, {20, 20}, Qt::LeftButton);
    Release(&pad, kInZone[0]);
    ASSERT_TRUE(host.Drain());
    EXPECT_TRUE(host.seen.empty());
    EXPECT_FALSE(AnyDot());
    pad.SetDisabled(false);
    // SetLook sets state and direction without a mouse event, so the pressed picture and the dot
    // of direction 3 can be checked on their own.
    pad.SetLook(CPanTiltButtion::kPressed, 3);
    EXPECT_EQ(pad.grab().toImage().pixel(1, 1), FixtureColour(179));
    EXPECT_TRUE(DotShownAt(3));
}

}  // namespace
