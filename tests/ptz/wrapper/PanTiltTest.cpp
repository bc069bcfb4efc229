// Pan and tilt: the digital window while it has room, the mount at the edge,
// the pan/tilt pad, home and absolute moves. The room and the edge flags
// come from real frames through DigitalZoomCallback.
#include "ptz/wrapper/PtzFixture.h"

namespace test {
namespace {

using Calls = std::vector<std::string>;

class PanTilt : public PtzFixture {
protected:
    void Frame(int cameraWidth, int cameraHeight) { DrawFrame(cameraWidth, cameraHeight); }
    // Moves the digital window to (x, y) while no mount is ready, then draws a frame.
    void PlaceWindow(int cameraWidth, int cameraHeight, float zoom, int x, int y) {
        ptz->SetDigitalZoom(zoom);
        Frame(cameraWidth, cameraHeight);
        const int dx = x - ptz->PanX(), dy = y - ptz->PanY();
        if (dx < 0) ptz->PanLeft(-dx);
        if (dx > 0) ptz->PanRight(dx);
        if (dy > 0) ptz->TiltUp(dy);
        if (dy < 0) ptz->TiltDown(-dy);
        Frame(cameraWidth, cameraHeight);
    }
};

enum class Op { Left, Right, Up, Down };

struct PanCase {
    const char* name;
    int cameraWidth, cameraHeight;
    float zoom;
    int startX, startY;   // asked for; the frame clamps it
    std::uint8_t edges;   // what the frame then reports
    bool mountReady;
    Op op;
    int step;
    // Read right after the operation without another frame, so the offset may lie beyond the edge,
    // as -81 does.
    int panX, panY;       // after the operation
    Calls mount;
};

// Flag 0x01 is top, 0x02 bottom, 0x04 right and 0x08 left, and 0x0F means no room on any side. A
// step is worth 0.4 sideways and 0.5 up or down for the mount: 3 steps left give MoveBy(1.2,0) and
// 4 steps up give MoveBy(0,-2). In these rows a ready mount takes the move, with the window
// staying put, when the edge lies in the direction asked for.
const PanCase kPans[] = {
    {"room, no mount", 320, 240, 2.0f, 0, 0, 0x00, false, Op::Left, 3, -3, 0, {}},
    {"left edge, no mount: the scaler clamps it later", 320, 240, 2.0f, -500, 0, 0x08, false, Op::Left, 3, -81, 0, {}},
    {"left edge, ready mount", 320, 240, 2.0f, -500, 0, 0x08, true, Op::Left, 3, -78, 0, {"MoveBy(1.2,0)"}},
    {"left edge, moving right is digital", 320, 240, 2.0f, -500, 0, 0x08, true, Op::Right, 3, -75, 0, {}},
    {"right edge, ready mount", 640, 480, 1.0f, 500, 0, 0x04, true, Op::Right, 3, 160, 0, {"MoveBy(-1.2,0)"}},
    {"top edge, ready mount", 640, 480, 1.0f, 0, 500, 0x01, true, Op::Up, 4, 0, 120, {"MoveBy(0,-2)"}},
    {"bottom edge, ready mount", 640, 480, 1.0f, 0, -500, 0x02, true, Op::Down, 4, 0, -120, {"MoveBy(0,2)"}},
    {"no room, ready mount", 320, 240, 1.0f, 0, 0, 0x0F, true, Op::Up, 4, 0, 0, {"MoveBy(0,-2)"}},
    {"no room, no mount", 320, 240, 1.0f, 0, 0, 0x0F, false, Op::Down, 4, 0, -4, {}},
};

TEST_F(PanTilt, DigitalWhileThereIsRoomThenTheMount) {
    StartWith();
    for (const PanCase& c : kPans) {
        SCOPED_TRACE(c.name);
        g_swivelrig_ready = 0;
        ptz->Reset();
        // Takes out the offset left by the previous row, so the start position is reached from the
        // centre.
        PlaceWindow(c.cameraWidth, c.cameraHeight, c.zoom, 0, 0);
        PlaceWindow(c.cameraWidth, c.cameraHeight, c.zoom, c.startX, c.startY);
        // The expected values below hold only for these edges, so a mismatch ends the test here.
        ASSERT_EQ(ptz->EdgeFlags(), c.edges);
        g_swivelrig_ready = c.mountReady ? 1 : 0;
        mount.TakeCalls();
        switch (c.op) {
        case Op::Left: ptz->PanLeft(c.step); break;
        case Op::Right: ptz->PanRight(c.step); break;
        case Op::Up: ptz->TiltUp(c.step); break;
        case Op::Down: ptz->TiltDown(c.step); break;
        }
        EXPECT_EQ(ptz->PanX(), c.panX);
        EXPECT_EQ(ptz->PanY(), c.panY);
        EXPECT_EQ(mount.TakeCalls(), c.mount);
    }
}

TEST_F(PanTilt, TheNextFrameClampsAPanBeyondTheEdge) {
    StartWith();
    // -78 is exactly the limit for this size and zoom, so the frame keeps the offset and still
    // reports the left edge.
    PlaceWindow(320, 240, 2.0f, -78, 0);
    EXPECT_EQ(ptz->EdgeFlags(), 0x08);
    ptz->PanLeft(3);
    EXPECT_EQ(ptz->PanX(), -81);
    Frame(320, 240);
    EXPECT_EQ(ptz->PanX(), -78);
    EXPECT_TRUE(ptz->CanPanDigitally());
}

struct PadCase {
    const char* name;
    int cameraWidth, cameraHeight;
    int startX, startY;
    bool mountReady;
    int dx, dy;
    int panX, panY;
    Calls mount;
};

// The mount gets a fifth of the pad motion with the sign turned: (10,-5) becomes MoveBy(-2,1). At
// an edge only the axis that pushes against it goes to the mount, and the window moves too, unlike
// with the single direction calls: -160 becomes -170. With no room the window stays, and without a
// mount nothing happens at all.
const PadCase kPads[] = {
    {"no room, ready mount", 320, 240, 0, 0, true, 10, -5, 0, 0, {"MoveBy(-2,1)"}},
    {"no room, no mount", 320, 240, 0, 0, false, 10, -5, 0, 0, {}},
    {"room, no mount", 640, 480, 0, 0, false, 10, -5, 10, -5, {}},
    {"room, ready mount, no edge", 640, 480, 0, 0, true, 10, -5, 10, -5, {}},
    {"left edge", 640, 480, -160, 0, true, -10, 5, -170, 5, {"MoveBy(2,0)"}},
    {"left and top edge", 640, 480, -160, 120, true, -10, 5, -170, 125, {"MoveBy(2,-1)"}},
    {"top edge only", 640, 480, 0, 120, true, 10, 5, 10, 125, {"MoveBy(0,-1)"}},
    {"edges behind the motion", 640, 480, -160, 120, true, 10, -5, -150, 115, {}},
};

TEST_F(PanTilt, ThePadPansDigitallyAndHandsTheEdgeToTheMount) {
    StartWith();
    for (const PadCase& c : kPads) {
        SCOPED_TRACE(c.name);
        g_swivelrig_ready = 0;
        ptz->Reset();
        PlaceWindow(c.cameraWidth, c.cameraHeight, 1.0f, 0, 0);
        PlaceWindow(c.cameraWidth, c.cameraHeight, 1.0f, c.startX, c.startY);
        // Readiness is switched on after the window has been placed, as PlaceWindow needs the
        // mount to be out of the way.
        g_swivelrig_ready = c.mountReady ? 1 : 0;
        mount.TakeCalls();
        ptz->PadMove(c.dx, c.dy);
        EXPECT_EQ(ptz->PanX(), c.panX);
        EXPECT_EQ(ptz->PanY(), c.panY);
        EXPECT_EQ(mount.TakeCalls(), c.mount);
    }
}

// The web page's click or drag: output pixels (320 x 240 here, y downwards)
// become the scaler's pan units, camera pixels where it crops and enlarges.
TEST_F(PanTilt, AimMovesTheViewByOutputPixels) {
    StartWith();
    struct Case {
        const char* name;
        int cameraWidth, cameraHeight;
        float zoom;
        int dx, dy;
        int panX, panY;
    };
    const Case cases[] = {
        {"cropped and enlarged twice", 320, 240, 2.0f, 40, 20, 20, -10},
        {"a larger camera unscaled", 640, 480, 1.0f, 40, 20, 40, -20},
        {"upwards and to the left", 640, 480, 1.0f, -30, -12, -30, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_swivelrig_ready = 0;
        ptz->Reset();
        PlaceWindow(c.cameraWidth, c.cameraHeight, c.zoom, 0, 0);
        ptz->AimBy(c.dx, c.dy);
        EXPECT_EQ(ptz->PanX(), c.panX);
        EXPECT_EQ(ptz->PanY(), c.panY);
    }
}

TEST_F(PanTilt, HomeMovesTheReadyMountAndLeavesTheDigitalWindow) {
    StartWith();
    PlaceWindow(640, 480, 1.0f, 40, -30);
    // With a ready mount, home goes to the mount alone and the offset (40,-30) stays. Without one,
    // the same call centres the window and sends nothing.
    g_swivelrig_ready = 1;
    ptz->PanTiltHome();
    EXPECT_EQ(mount.TakeCalls(), (Calls{"MoveTo(0,0)"}));
    EXPECT_EQ(ptz->PanX(), 40);
    EXPECT_EQ(ptz->PanY(), -30);
    g_swivelrig_ready = 0;
    ptz->PanTiltHome();
    EXPECT_EQ(ptz->PanX(), 0);
    EXPECT_EQ(ptz->PanY(), 0);
    EXPECT_TRUE(mount.TakeCalls().empty());
}

TEST_F(PanTilt, AbsoluteMovesAndCanPanTiltNeedTheMountOrRoom) {
    StartWith();
    // Input and output have the same size and the zoom is 1, so there is no digital room.
    Frame(320, 240);
    EXPECT_FALSE(ptz->CanPanTilt());
    ptz->MoveTo(5, -7);
    EXPECT_TRUE(mount.TakeCalls().empty());
    g_swivelrig_ready = 1;
    EXPECT_TRUE(ptz->CanPanTilt());
    ptz->MoveTo(5, -7);
    EXPECT_EQ(mount.TakeCalls(), (Calls{"MoveTo(5,-7)"}));
    g_swivelrig_ready = 0;
    // The camera is now twice the output size, which gives room, so panning is possible again
    // without a mount.
    Frame(640, 480);
    EXPECT_TRUE(ptz->CanPanTilt());
    ptz->Reset();
    EXPECT_FALSE(ptz->CanPanTilt());
    EXPECT_EQ(ptz->EdgeFlags(), 0);
}

}  // namespace
}  // namespace test
