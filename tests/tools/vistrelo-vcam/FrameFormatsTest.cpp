/*
 * Checks byte for byte how a bottom-up BGR picture becomes a PPM file and a YUV4MPEG2 stream, and
 * how a frame interval becomes the rate in the stream header. One four-pixel picture feeds both
 * conversions, so a flipped row or a swapped channel changes a known byte. No process or camera
 * takes part.
 */
#include <gtest/gtest.h>

#include "FrameFormats.h"

namespace {

// One 2x2 picture in the graph's order (BGR, bottom row first):
//   top:    red    green
//   bottom: blue   white
const std::vector<std::uint8_t> kPicture = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0};

TEST(FrameFormats, PpmIsTopDownRgb) {
    const auto file = MakePpm(kPicture.data(), 2, 2);
    const std::string header = "P6\n2 2\n255\n";
    // 12 is 2 * 2 * 3: rows padded to four bytes would give 16.
    ASSERT_EQ(file.size(), header.size() + 12);
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<long>(header.size())), header);
    const std::vector<std::uint8_t> rgb(file.begin() + static_cast<long>(header.size()), file.end());
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(FrameFormats, StreamFrameIsPlanar444Bt601LimitedRange) {
    EXPECT_EQ(MakeStreamHeader(2, 2, {30, 1}), "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C444\n");
    // The byte already there must survive, since frames are appended.
    std::vector<std::uint8_t> out = {'x'};
    AppendStreamFrame(kPicture.data(), 2, 2, &out);
    ASSERT_EQ(out.size(), 1u + 6 + 12);
    EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 7), "FRAME\n");
    const std::vector<std::uint8_t> planes(out.begin() + 7, out.end());
    // red, green, blue, white in the published BT.601 limited-range values
    EXPECT_EQ(planes, (std::vector<std::uint8_t>{81, 145, 41, 235,     // Y
                                                 90, 54, 240, 128,     // U
                                                 240, 34, 110, 128}));  // V
}

TEST(FrameFormats, TheStreamStatesTheFeedsRate) {
    // The rate is 10,000,000 / interval, matched to a customary fraction despite rounding: 666666
    // and 666667 both mean 15. The 333667 row gives 29.97, so 30000/1001 and not 30, while 150000
    // gives 66.67, or 200/3.
    const struct {
        std::int64_t interval;  // 100 ns units
        std::int64_t numerator, denominator;
    } cases[] = {
        {666666, 15, 1},        {666667, 15, 1},       {333333, 30, 1},       {400000, 25, 1},
        {166667, 60, 1},        {333667, 30000, 1001}, {333666, 30000, 1001}, {417083, 24000, 1001},
        {10000000, 1, 1},       {50000000, 1, 5},      {150000, 200, 3},  {123457, 81, 1},
        {0, 30, 1},             {-5, 30, 1},  // unknown: the nominal 30
    };
    for (const auto& c : cases) {
        const FrameRate rate = RateOfInterval(c.interval);
        EXPECT_EQ(rate.numerator, c.numerator) << c.interval;
        EXPECT_EQ(rate.denominator, c.denominator) << c.interval;
    }
    EXPECT_EQ(MakeStreamHeader(640, 480, RateOfInterval(333667)), "YUV4MPEG2 W640 H480 F30000:1001 Ip A1:1 C444\n");
}

}  // namespace
