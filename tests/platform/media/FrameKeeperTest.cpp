// The frame keeper of a renderer whose picture may go unread: every frame is
// counted, few are copied while nobody reads, and a reader still gets the
// newest frame, not one left from the quiet spell.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/media/CFrameKeeper.h"
#include "zoom/videocropper/FakeSample.h"

using namespace platform;

namespace {

constexpr int kWidth = 4, kHeight = 2;
constexpr std::size_t kBytes = kWidth * kHeight * 3;

void KeepFrame(CFrameKeeper& keeper, std::uint8_t value) {
    test::FakeSample sample(kBytes, value);
    sample.actual = static_cast<std::int32_t>(kBytes);
    keeper.Keep(&sample);
}

}  // namespace

TEST(CFrameKeeper, EveryFrameKeepsEachOne) {
    CFrameKeeper keeper;
    keeper.Prepare(kWidth, kHeight, kBytes);
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    EXPECT_FALSE(keeper.Latest(&pixels, &w, &h)) << "nothing before the first frame";
    for (std::uint8_t n = 1; n <= 3; ++n) {
        KeepFrame(keeper, n);
        ASSERT_TRUE(keeper.Latest(&pixels, &w, &h));
        EXPECT_EQ(pixels, std::vector<std::uint8_t>(kBytes, n));
    }
    EXPECT_EQ(keeper.Count(), 3u);
}

TEST(CFrameKeeper, WhileReadCopiesLittleUnreadAndAReaderGetsTheNextFrame) {
    CFrameKeeper keeper;
    keeper.Prepare(kWidth, kHeight, kBytes, FramePixels::Bgr24BottomUp, KeepMode::WhileRead);
    // Unread frames in quick succession: all counted, the first kept.
    for (std::uint8_t n = 1; n <= 5; ++n) KeepFrame(keeper, n);
    EXPECT_EQ(keeper.Count(), 5u);

    // A reader after the quiet spell waits for the next frame instead of
    // taking frame 1 (or 5, which was never copied).
    std::atomic<bool> stop{false};
    std::thread camera([&] {
        while (!stop) {
            KeepFrame(keeper, 6);
            std::this_thread::yield();
        }
    });
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    const bool got = keeper.Latest(&pixels, &w, &h);
    stop = true;
    camera.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(kBytes, 6));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);

    // Now that somebody reads, every frame is copied.
    KeepFrame(keeper, 7);
    ASSERT_TRUE(keeper.Latest(&pixels, &w, &h));
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(kBytes, 7));
}
