// The detector's grey copy: top-down rows from either layout, the mean luma
// of each block, and the factor that brings a frame near 240 rows.
#include "framing/GreyDownscale.h"

#include <gtest/gtest.h>

namespace {

TEST(GreyDownscale, TheFactorBringsCommonHeightsNearTheDetectorsRows) {
    const struct {
        int height, scale;
    } cases[] = {{120, 1}, {240, 1}, {360, 2}, {480, 2}, {720, 3}, {1080, 5}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(DetectorScaleFor(c.height), c.scale) << c.height;
}

TEST(GreyDownscale, ABottomUpBgrFrameBecomesTopDownMeanLuma) {
    // 4 x 2 pixels, bottom row first in memory: white bottom, black top but
    // for one red pixel and one green pixel.
    const std::uint8_t frame[] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // bottom row
        0,   0,   0,   0,   0,   255, 0,   255, 0,   0,   0,   0,    // top row: black, red, green, black
    };
    GreyPicture grey;
    DownscaleToGrey(frame, 4, 2, platform::FramePixels::Bgr24BottomUp, 1, grey);
    ASSERT_EQ(grey.width, 4);
    ASSERT_EQ(grey.height, 2);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{0, 76, 149, 0, 255, 255, 255, 255}));
    DownscaleToGrey(frame, 4, 2, platform::FramePixels::Bgr24BottomUp, 2, grey);
    ASSERT_EQ(grey.width, 2);
    ASSERT_EQ(grey.height, 1);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{(0 + 76 + 255 + 255) / 4, (149 + 0 + 255 + 255) / 4}));
    EXPECT_EQ(grey.scale, 2);
}

TEST(GreyDownscale, AYuy2FrameKeepsItsLumaAndItsRowOrder) {
    // 4 x 2 pixels, Y0 U Y1 V: top row 10 20 30 40, bottom row 50 60 70 80.
    const std::uint8_t frame[] = {10, 128, 20, 128, 30, 128, 40, 128, 50, 128, 60, 128, 70, 128, 80, 128};
    GreyPicture grey;
    DownscaleToGrey(frame, 4, 2, platform::FramePixels::Yuy2TopDown, 1, grey);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
    DownscaleToGrey(frame, 4, 2, platform::FramePixels::Yuy2TopDown, 2, grey);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{(10 + 20 + 50 + 60) / 4, (30 + 40 + 70 + 80) / 4}));
}

}  // namespace
