/*
 * Sends AV/C frames to the simulated camcorder and checks both the answers and the state they
 * leave behind: zoom, focus, auto focus, tape mode and the command log. Positions follow from a
 * clock that most motion tests move by hand, so distances are exact and nothing sleeps. A motion
 * starts with one command, runs as the clock advances and ends with the stop command or at the end
 * of its range.
 */
#include "platform/firewire/CSimulatedCamcorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "support/TempDir.h"

using namespace platform;
using namespace platform::firewire;

namespace {

// The camcorder's clock, moved by hand.
struct ManualClock {
    std::atomic<std::uint32_t> now{1000};
    // The returned function keeps a pointer to this object, so the clock must outlive its use by
    // the camcorder. The tests declare it first, which destroys it last.
    CSimulatedCamcorder::Clock Bind() {
        return [this] { return now.load(); };
    }
};

// Expects Transact to report success, so it suits commands that the camcorder answers in that way,
// a not-implemented answer to a disabled zoom included.
AvcBytes Send(CSimulatedCamcorder& cam, AvcBytes command) {
    AvcBytes response;
    EXPECT_TRUE(cam.Transact(command, &response));
    return response;
}

// Each axis is given as minimum, maximum, start position and speed in units per second. Zoom
// covers 0 to 1000 at 500 a second, focus -100 to 100 at 100 a second.
CamcorderOptions Options() {
    CamcorderOptions o;
    o.zoom = {0, 1000, 0, 500};
    o.focus = {-100, 100, 0, 100};
    return o;
}

}  // namespace

TEST(SimulatedCamcorder, ZoomMovesWhileItsCommandIsActiveAndHoldsOnStop) {
    ManualClock clock;
    CSimulatedCamcorder cam(Options(), clock.Bind());
    EXPECT_EQ(Send(cam, {0x00, 0x38, 0xC4, 0x3F}), (AvcBytes{0x09, 0x38, 0xC4, 0x3F}));
    EXPECT_EQ(cam.ZoomDirection(), 1);
    clock.now += 400;
    // 400 ms at 500 units a second is 200.
    EXPECT_EQ(cam.ZoomPosition(), 200);
    Send(cam, {0x00, 0x38, 0xC4, 0x60});
    EXPECT_EQ(cam.ZoomDirection(), 0);
    clock.now += 5000;
    EXPECT_EQ(cam.ZoomPosition(), 200);
    // Wide goes back down, and the range's end holds the motor.
    Send(cam, {0x00, 0x38, 0xC4, 0x41});
    clock.now += 100;
    // From 200, 100 ms at the same speed takes off 50.
    EXPECT_EQ(cam.ZoomPosition(), 150);
    clock.now += 10000;
    EXPECT_EQ(cam.ZoomPosition(), 0);
    Send(cam, {0x00, 0x38, 0xC4, 0x3F});
    clock.now += 60000;
    EXPECT_EQ(cam.ZoomPosition(), 1000);
    // At the top of the zoom range the picture has the full magnification from the options.
    EXPECT_DOUBLE_EQ(cam.Magnification(), Options().magnification);
}

TEST(SimulatedCamcorder, MotionSurvivesTheTickWrapping) {
    ManualClock clock;
    // 256 ms short of the wrap. Adding 0x200 brings the tick to 0x100, and the unsigned difference
    // is still 512 ms, which at 100 units a second gives 51.2, cut to 51.
    clock.now = 0xFFFFFF00u;
    CSimulatedCamcorder cam(Options(), clock.Bind());
    Send(cam, {0x00, 0x38, 0xC1, 0x3F});
    clock.now += 0x200;  // wraps past zero
    EXPECT_EQ(cam.FocusPosition(), 51);
}

TEST(SimulatedCamcorder, FocusAndAutoFocusAnswerAsTheyAreSet) {
    ManualClock clock;
    CSimulatedCamcorder cam(Options(), clock.Bind());
    Send(cam, {0x00, 0x38, 0xC1, 0x41});
    clock.now += 500;
    EXPECT_EQ(cam.FocusPosition(), -50);
    Send(cam, {0x00, 0x38, 0xC1, 0x60});
    clock.now += 500;
    EXPECT_EQ(cam.FocusPosition(), -50);

    // The last byte reads the opposite way to AutoFocus(): 00 stands for on and 01 for off.
    EXPECT_EQ(Send(cam, {0x01, 0x38, 0xC8, 0xFF}), (AvcBytes{0x0C, 0x38, 0xC8, 0x00}));
    EXPECT_EQ(Send(cam, {0x00, 0x38, 0xC8, 0x01}), (AvcBytes{0x09, 0x38, 0xC8, 0x01}));
    EXPECT_FALSE(cam.AutoFocus());
    EXPECT_EQ(Send(cam, {0x01, 0x38, 0xC8, 0xFF}), (AvcBytes{0x0C, 0x38, 0xC8, 0x01}));
    Send(cam, {0x00, 0x38, 0xC8, 0x00});
    EXPECT_TRUE(cam.AutoFocus());
}

TEST(SimulatedCamcorder, TheCapabilityAnswerCarriesTheZoomBitOnlyWhenTold) {
    for (bool zoom : {true, false}) {
        CamcorderOptions o = Options();
        o.zoomCapability = zoom;
        CSimulatedCamcorder cam(o);
        const AvcBytes answer = Send(cam, {0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF});
        // The zoom bit is 0x40 in byte 4, counted from zero; the bytes around it are the same in
        // both cases.
        EXPECT_EQ(answer, (AvcBytes{0x0C, 0x38, 0x72, 0x00, std::uint8_t(zoom ? 0x40 : 0x00), 0x00}));
        // Without the bit the zoom command does not exist either.
        EXPECT_EQ(Send(cam, {0x00, 0x38, 0xC4, 0x3F})[0], zoom ? 0x09 : 0x08);
    }
}

TEST(SimulatedCamcorder, TheTapeGoesThroughRecordPausePlayAndStop) {
    CamcorderOptions o = Options();
    o.transportMode = ED_MODE_PLAY;
    CSimulatedCamcorder cam(o);
    EXPECT_EQ(Send(cam, {0x01, 0x20, 0xD0, 0x7F}), (AvcBytes{0x0C, 0x20, 0xC3, 0x75}));
    struct Step {
        AvcBytes command;
        std::int32_t mode;
    };
    const Step steps[] = {
        {{0x00, 0x20, 0xC2, 0x75}, ED_MODE_RECORD}, {{0x00, 0x20, 0xC2, 0x7D}, ED_MODE_RECORD_FREEZE},
        {{0x00, 0x20, 0xC3, 0x7D}, ED_MODE_FREEZE}, {{0x00, 0x20, 0xC4, 0x60}, ED_MODE_STOP},
        {{0x00, 0x20, 0xC4, 0x65}, ED_MODE_REW},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Send(cam, s.command)[0], kRespAccepted);
        EXPECT_EQ(cam.TransportMode(), s.mode);
        const AvcBytes state = Send(cam, {0x01, 0x20, 0xD0, 0x7F});
        // From byte 2 on, the state answer repeats the opcode and operand of the command that set
        // the mode. The first two bytes are left out because the response code differs from the
        // command type.
        EXPECT_EQ(AvcBytes(state.begin() + 2, state.end()), AvcBytes(s.command.begin() + 2, s.command.end()));
    }
}

TEST(SimulatedCamcorder, UnknownOrDisabledCommandsAreNotImplementedAndChangeNothing) {
    CamcorderOptions o = Options();
    o.notImplemented = {0xC8};
    CSimulatedCamcorder cam(o);
    const AvcBytes cases[] = {
        {0x01, 0x38, 0xC8, 0xFF},  // switched off by the options
        {0x00, 0x38, 0xC4, 0x22},  // an operand the zoom does not know
        {0x04, 0x38, 0xC4, 0x3F},  // general inquiry
        {0x00, 0x50, 0xC4, 0x3F},  // no such subunit
        {0x00, 0x20, 0xC2, 0x11},
        {0x01, 0x38, 0x72, 0xFF},  // too short to carry byte 4
        {0x00, 0x38},
    };
    for (const AvcBytes& c : cases) {
        AvcBytes response;
        // Transact is called directly because its return value is not checked for these frames;
        // what counts is that an answer is written even for a two-byte command.
        cam.Transact(c, &response);
        ASSERT_FALSE(response.empty());
        EXPECT_EQ(response[0], kRespNotImplemented);
    }
    // The frames with a known opcode but a wrong operand or type must not have started the zoom or
    // moved the tape.
    EXPECT_EQ(cam.ZoomDirection(), 0);
    EXPECT_EQ(cam.TransportMode(), ED_MODE_STOP);
}

TEST(SimulatedCamcorder, EveryCommandIsLoggedWithItsTimeAndAnswer) {
    ManualClock clock;
    CSimulatedCamcorder cam(Options(), clock.Bind());
    Send(cam, {0x00, 0x38, 0xC4, 0x3F});
    clock.now += 250;
    Send(cam, {0x00, 0x38, 0xC4, 0x60});
    const auto log = cam.Commands();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].timeMs, 1000u);
    EXPECT_EQ(log[0].command, (AvcBytes{0x00, 0x38, 0xC4, 0x3F}));
    EXPECT_EQ(log[0].response, (AvcBytes{0x09, 0x38, 0xC4, 0x3F}));
    EXPECT_EQ(log[1].timeMs, 1250u);
    EXPECT_EQ(log[1].command, (AvcBytes{0x00, 0x38, 0xC4, 0x60}));
    cam.ClearCommands();
    EXPECT_TRUE(cam.Commands().empty());
    // Clearing empties the list but not the running count.
    EXPECT_EQ(cam.CommandCount(), 2u);
}

TEST(SimulatedCamcorder, ChangingTheClockKeepsThePositionReached) {
    ManualClock first, second;
    second.now = 50;
    CSimulatedCamcorder cam(Options(), first.Bind());
    Send(cam, {0x00, 0x38, 0xC4, 0x3F});
    first.now += 200;
    // The two clocks are unrelated: 1200 on the first, 50 on the second. The 100 units reached so
    // far must be settled before the switch, so that the jump between them does not count as
    // motion. The next 200 ms then add 100 more.
    cam.SetClock(second.Bind());
    EXPECT_EQ(cam.ZoomPosition(), 100);
    second.now += 200;
    EXPECT_EQ(cam.ZoomPosition(), 200);
}

TEST(SimulatedCamcorder, PositionsOutsideTheirRangeStartAtTheNearestEnd) {
    CamcorderOptions o = Options();
    // Position 99 lies above the maximum of 20 and starts there, which is also why the
    // magnification is at its full value.
    o.zoom = {10, 20, 99, 1};
    CSimulatedCamcorder cam(o);
    EXPECT_EQ(cam.ZoomPosition(), 20);
    EXPECT_DOUBLE_EQ(cam.Magnification(), o.magnification);
}

TEST(SimulatedCamcorder, ALogFileGetsOneJsonLinePerCommand) {
    test::TempDir dir;
    ManualClock clock;
    CamcorderOptions o = Options();
    o.commandLog = (dir.path() / "avc.jsonl").string();
    CSimulatedCamcorder cam(o, clock.Bind());
    Send(cam, {0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF});
    clock.now += 5;
    Send(cam, {0x00, 0x38, 0xC4, 0x41});
    // The camcorder is still alive here, so each line must have reached the file by the time its
    // command returns, not when the log is closed.
    std::ifstream in(o.commandLog);
    std::string first, second, more;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    // A third read must fail: two commands give two lines.
    EXPECT_FALSE(std::getline(in, more));
    EXPECT_EQ(first, R"({"time_ms": 1000, "command": "01 38 72 FF FF FF", "response": "0C 38 72 00 40 00"})");
    EXPECT_EQ(second, R"({"time_ms": 1005, "command": "00 38 C4 41", "response": "09 38 C4 41"})");
}
