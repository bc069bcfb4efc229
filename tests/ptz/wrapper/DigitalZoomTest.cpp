// Digital zoom: the start step, the repeat of a held button on the 50 ms
// tick after the first second, the limits, zoom home and the zoom text.
#include "ptz/wrapper/PtzFixture.h"

#include <cmath>
#include <thread>

namespace test {
namespace {

// Wide enough for the rounding of repeated float additions, yet a hundred times smaller than the
// smallest move of 0.01.
constexpr float kTolerance = 1e-4f;

class DigitalZoom : public PtzFixture {};

TEST_F(DigitalZoom, OneClickMovesTheFactorByTwoHundredthsAndTellsTheMount) {
    StartWith();
    ptz->ZoomStart(1);
    ptz->ZoomStop();
    EXPECT_NEAR(Zoom(), 1.02f, kTolerance);
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"zoom=stop"})) << "the stop always reaches the mount";
    ptz->ZoomStart(0);
    ptz->ZoomStop();
    EXPECT_NEAR(Zoom(), 1.0f, kTolerance) << "direction below 1 zooms out";
    ZoomTick();
    EXPECT_NEAR(Zoom(), 1.0f, kTolerance) << "the tick does nothing once stopped";
}

TEST_F(DigitalZoom, AButtonHeldTwoSecondsRepeatsAHundredthOnEveryTickAfterTheFirstSecond) {
    StartWith();
    ptz->ZoomStart(1);
    EXPECT_NEAR(Zoom(), 1.02f, kTolerance);
    int ticks = 0;
    for (std::uint32_t t = 50; t <= 2000; t += 50) {
        // The clock is a variable of the fixture, so seconds of holding pass without real waiting.
        // Of the 40 ticks, those from 1050 to 2000 ms repeat: 20 moves of 0.01 on top of 1.02 give
        // 1.22. The tick at exactly 1000 ms does not repeat yet.
        now = kStartTime + t;
        ZoomTick();
        ++ticks;
        if (t == 1000) {
            EXPECT_NEAR(Zoom(), 1.02f, kTolerance) << "nothing during the first second";
        }
    }
    ASSERT_EQ(ticks, 40);
    EXPECT_NEAR(Zoom(), 1.02f + 20 * 0.01f, kTolerance);
    ptz->ZoomStop();
    now = kStartTime + 3000;
    ZoomTick();
    EXPECT_NEAR(Zoom(), 1.22f, kTolerance);
    DrainPosts();
    // Twenty messages for twenty repeats: the first move made by ZoomStart itself is not among
    // them.
    EXPECT_EQ(zoomChanges.size(), 20u) << "the Dashboard hears of every repeat";
    for (const Posted& p : zoomChanges) EXPECT_EQ(p.message, platform::WM_PTZ_CHANGED);
}

TEST_F(DigitalZoom, TheStartTimeCountsAcrossTheWrapOfTheTick) {
    now = 0xFFFFFF00u;
    StartWith();
    ptz->ZoomStart(1);
    // The wrap comes after 256 ms, so the clock now reads 844. Unsigned subtraction of the start
    // time still gives 1100, which is past the first second, and one repeat takes 1.02 to 1.03. A
    // signed or direct comparison would see time running backwards.
    now = 0xFFFFFF00u + 1100;  // wrapped past zero
    ZoomTick();
    EXPECT_NEAR(Zoom(), 1.03f, kTolerance);
}

struct LimitCase {
    int step;
    float start;
    int direction;
    float afterStart;
};

TEST_F(DigitalZoom, TheFactorNeverLeavesItsLimits) {
    // A start moves the factor by 0.02 times the step: step 5 from 2.95 would give 3.05 and is
    // held at 3.0, from 0.12 it would give 0.02 and is held at 0.1, and step 10 from 1.0 gives 1.2
    // with no limit met.
    const LimitCase cases[] = {
        {5, 2.95f, 1, 3.0f},   // not 3.05
        {5, 0.12f, 0, 0.1f},   // not 0.02
        {1, 3.0f, 1, 3.0f},
        {1, 0.1f, -1, 0.1f},
        {10, 1.0f, 1, 1.2f},
    };
    StartWith();
    for (const LimitCase& c : cases) {
        ptz->SetDigitalZoomStep(c.step);
        ptz->SetDigitalZoom(c.start);
        ptz->ZoomStart(c.direction);
        EXPECT_NEAR(Zoom(), c.afterStart, kTolerance) << "step " << c.step << " from " << c.start;
        // Held for a long time: the repeats stop at the same limit.
        for (std::uint32_t t = 1050; t <= 30000; t += 50) {
            // The loop makes 580 ticks, 29 seconds in all, of which 560 lie past the first second.
            // Even at 0.01 each that is 5.6, more than the whole range from 0.1 to 3.0.
            now = now + 50;
            ZoomTick();
        }
        now = now + 1050;
        ZoomTick();
        const float held = Zoom();
        EXPECT_GE(held, kMinZoomFactor);
        EXPECT_LE(held, kMaxZoomFactor);
        ptz->ZoomStop();
        now = now + 10;
    }
    // Reads the factor left by the last case. Exact equality is right here because the limit value
    // itself is stored, not a sum that comes close to it.
    EXPECT_EQ(Zoom(), kMaxZoomFactor) << "step 10 held long enough reaches 3.0 exactly";
}

TEST_F(DigitalZoom, ZoomHomeAndTheZoomText) {
    StartWith();
    ptz->SetDigitalZoom(2.0f);
    EXPECT_EQ(ZoomText(), "200%");
    ptz->ZoomHome();
    EXPECT_EQ(Zoom(), 1.0f);
    EXPECT_EQ(ZoomText(), "100%");
    const std::pair<float, const char*> texts[] = {{0.5f, " 50%"}, {0.1f, " 10%"}, {3.0f, "300%"}, {1.02f, "102%"}};
    for (const auto& [factor, text] : texts) {
        ptz->SetDigitalZoom(factor);
        EXPECT_EQ(ZoomText(), text) << factor;
    }
    // The factor is still 1.02 from the last pair, so "102%" is cut to two characters and the
    // terminator.
    char small[3] = {'x', 'x', 'x'};
    ptz->GetZoomText(small, sizeof small);
    EXPECT_STREQ(small, "10") << "the text is cut to the caller's buffer";
}

TEST_F(DigitalZoom, NoStepIsLostToFramesDrawnAtTheSameTime) {
    StartWith();
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread streaming([&] {
        std::uint8_t in[2 * 2 * 3] = {}, out[2 * 2 * 3] = {};
        std::uint8_t* buffers[2] = {in, out};
        int widths[2] = {2, 2}, heights[2] = {2, 2};
        while (!done) {
            PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                                    ptz.get());
            ++frames;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));
    // Clicks in and out between 1.0 and 2.0: each one moves the factor by exactly one step.
    float expected = 1.0f;
    int lost = 0;
    for (int click = 0; click < 2000; ++click) {
        const int direction = (click / 50) % 2 == 0 ? 1 : 0;
        ptz->ZoomStart(direction);
        ptz->ZoomStop();
        expected += direction == 1 ? 0.02f : -0.02f;
        if (std::fabs(Zoom() - expected) > 0.005f) {
            ++lost;
            expected = Zoom();
        }
    }
    done = true;
    streaming.join();
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace test
