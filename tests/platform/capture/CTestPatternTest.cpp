/*
 * Renders test pictures into plain memory and checks them pixel by pixel. The buffers hold three
 * bytes a pixel without row padding, bottom row first, and the tests address them through one
 * helper. They cover the frame number stored in the picture, the marks that reveal a flipped or
 * cropped image, and the bar that moves from frame to frame.
 */
#include "platform/capture/CTestPattern.h"

#include <gtest/gtest.h>

using namespace platform::capture;

namespace {
// Width 320, x 2 and row 1 give byte (320 + 2) * 3 = 966. The bytes there are blue, green and red,
// in this order.
const std::uint8_t* Pixel(const std::vector<std::uint8_t>& pic, int width, int x, int row) {
    return &pic[(static_cast<std::size_t>(row) * width + x) * 3];
}
}  // namespace

TEST(CTestPattern, TheFrameNumberReadsBackAtEverySize) {
    CTestPattern pattern;
    // 321 x 241 has rows of 963 bytes, not a multiple of four, so padded rows would show up here.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{320, 240}, std::pair{1920, 1080}, std::pair{321, 241}}) {
        std::vector<std::uint8_t> pic(static_cast<std::size_t>(w) * h * 3);
        for (std::uint64_t frame : {0ull, 1ull, 0x5A5A5A5Aull, 0xFFFFFFFFull}) {
            pattern.Render(pic.data(), w, h, frame);
            std::uint32_t got = 0;
            ASSERT_TRUE(CTestPattern::ReadFrameNumber(pic.data(), w, h, &got)) << w << "x" << h;
            EXPECT_EQ(got, static_cast<std::uint32_t>(frame));
        }
    }
}

TEST(CTestPattern, EdgesCentreAndUpCanBeToldApart) {
    CTestPattern pattern;
    const int w = 320, h = 240;
    std::vector<std::uint8_t> pic(static_cast<std::size_t>(w) * h * 3);
    pattern.Render(pic.data(), w, h, 0);
    const std::uint8_t* edge = Pixel(pic, w, 0, h - 20);  // above the moving bar
    EXPECT_EQ(edge[0] + edge[1] + edge[2], 3 * 255) << "white border";
    const std::uint8_t* centre = Pixel(pic, w, w / 2 + 2, h / 2 + 2);
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 3 * 255) << "white centre square";
    // Green grows upwards (rows bottom-up: a larger row is higher), red to the right.
    EXPECT_LT(Pixel(pic, w, 40, 20)[1], Pixel(pic, w, 40, 200)[1]);
    EXPECT_LT(Pixel(pic, w, 20, 60)[2], Pixel(pic, w, 280, 60)[2]);
    // The arrow above the centre is magenta; the same place below the centre is not.
    const std::uint8_t* arrow = Pixel(pic, w, w / 2, h / 2 + h / 12 + 2);
    EXPECT_EQ(arrow[0], 255);
    EXPECT_EQ(arrow[1], 0);
    EXPECT_EQ(arrow[2], 255);
    const std::uint8_t* below = Pixel(pic, w, w / 2 + 20, h / 2 - h / 12 - 2);
    EXPECT_FALSE(below[0] == 255 && below[1] == 0 && below[2] == 255);
}

TEST(CTestPattern, TheBarMovesBetweenFrames) {
    CTestPattern pattern;
    const int w = 320, h = 240;
    std::vector<std::uint8_t> a(static_cast<std::size_t>(w) * h * 3), b(a.size());
    pattern.Render(a.data(), w, h, 10);
    pattern.Render(b.data(), w, h, 11);
    const int row = h / 2 + 10;
    auto isBar = [&](const std::vector<std::uint8_t>& pic, int x) {
        const std::uint8_t* p = Pixel(pic, w, x, row);
        // Full blue and green without red: the bar is cyan.
        return p[0] == 255 && p[1] == 255 && p[2] == 0;
    };
    EXPECT_TRUE(isBar(a, 10 * CTestPattern::kBarStep));
    // The bar is w / 32 = 10 pixels wide. Frame 11 covers offsets 0 to 9 from its start, so offset
    // 10 is outside and offset 9 is its last column.
    EXPECT_FALSE(isBar(a, 11 * CTestPattern::kBarStep + w / 32));
    EXPECT_TRUE(isBar(b, 11 * CTestPattern::kBarStep + w / 32 - 1));
}
