#include "zoom/BlackFill.h"

#include <gtest/gtest.h>

#include <vector>

using platform::FramePixels;

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kMargin = 40;

// Every supported kind of store, over every length up to a few vector widths
// and from every pixel start inside a vector: exactly the bytes asked for
// turn black, in whole pixels, and nothing around them changes (BGR, which
// is one memset, alike).
TEST(BlackFill, EveryStoreWritesExactlyThePatternOverItsBytes) {
    for (const auto stores : {black_fill::Stores::Plain, black_fill::Stores::Sse2, black_fill::Stores::Avx2}) {
        if (!black_fill::Supported(stores)) continue;
        for (const FramePixels pixels : {FramePixels::Yuy2TopDown, FramePixels::Bgr24BottomUp}) {
            const std::size_t pixelBytes = platform::FrameBytesPerPixel(pixels);
            for (std::size_t start = 0; start < 32; start += pixelBytes) {
                for (std::size_t bytes = 0; bytes <= 140; ++bytes) {
                    std::vector<std::uint8_t> buffer(kMargin + start + bytes + kMargin, kGuard);
                    if (pixels == FramePixels::Yuy2TopDown)
                        black_fill::FillYuy2(buffer.data() + kMargin + start, bytes, stores);
                    else
                        black_fill::Fill(pixels, buffer.data() + kMargin + start, bytes);
                    // YUY2 leaves an odd last byte alone: it is half a pixel.
                    const std::size_t filled = pixels == FramePixels::Yuy2TopDown ? bytes & ~std::size_t{1} : bytes;
                    for (std::size_t i = 0; i < buffer.size(); ++i) {
                        const std::size_t at = i - kMargin - start;
                        const bool inside = i >= kMargin + start && at < filled;
                        std::uint8_t want = kGuard;
                        if (inside && pixels == FramePixels::Yuy2TopDown)
                            want = at % 2 == 0 ? platform::kYuy2BlackLuma : platform::kYuy2NeutralChroma;
                        else if (inside)
                            want = 0;
                        ASSERT_EQ(buffer[i], want) << "stores " << static_cast<int>(stores) << " start " << start
                                                   << " bytes " << bytes << " at byte " << i;
                    }
                }
            }
        }
    }
}

TEST(BlackFill, BestIsSupportedAndAWholeFrameComesOutBlack) {
    ASSERT_TRUE(black_fill::Supported(black_fill::Best()));
    // 1280 x 720 YUY2, the largest border the program fills in one piece.
    std::vector<std::uint8_t> frame(1280 * 720 * 2, kGuard);
    black_fill::Fill(FramePixels::Yuy2TopDown, frame.data(), frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], i % 2 == 0 ? platform::kYuy2BlackLuma : platform::kYuy2NeutralChroma) << i;
}

}  // namespace
