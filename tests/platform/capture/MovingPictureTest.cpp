// The moving picture of a simulated camera: straight between the points of
// its path, round again after the last, drawn clipped at the frame's edges
// with its top row at the top of a bottom-up picture.
#include "platform/capture/MovingPicture.h"

#include <gtest/gtest.h>

namespace platform::capture {
namespace {

const char* const kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

TEST(MovingPicture, FollowsItsPathAndGoesRoundAgain) {
    MovingPicture picture;
    std::string error;
    ASSERT_TRUE(picture.Load({kAstronaut, 64, {{0, 0, 0}, {100, 50, 1000}, {100, 50, 2000}}}, &error)) << error;
    const struct {
        std::uint64_t ms;
        int x, y;
    } cases[] = {{0, 0, 0}, {500, 50, 25}, {1000, 100, 50}, {1500, 100, 50}, {2000, 100, 50}, {2001, 0, 0},
                 {2501, 50, 25}};
    for (const auto& c : cases) {
        int x = -1, y = -1;
        picture.PositionAt(c.ms, &x, &y);
        EXPECT_EQ(x, c.x) << c.ms;
        EXPECT_EQ(y, c.y) << c.ms;
    }
}

TEST(MovingPicture, IsDrawnClippedWithItsTopRowUp) {
    MovingPicture picture;
    std::string error;
    // Past the top-left corner: only its lower-right part shows.
    ASSERT_TRUE(picture.Load({kAstronaut, 40, {{-10, -20, 0}}}, &error)) << error;
    const int width = 64, height = 48;
    std::vector<std::uint8_t> frame(width * height * 3, 7);
    picture.Draw(frame.data(), width, height, 0);
    auto drawn = [&](int x, int rowFromTop) {
        const std::uint8_t* p = frame.data() + ((height - 1 - rowFromTop) * width + x) * 3;
        return !(p[0] == 7 && p[1] == 7 && p[2] == 7);
    };
    int inside = 0;
    for (int row = 0; row < 20; ++row)
        for (int x = 0; x < 30; ++x) inside += drawn(x, row);
    EXPECT_GT(inside, 20 * 30 * 9 / 10) << "the corner that shows is the photograph";
    for (int row = 0; row < height; ++row) EXPECT_FALSE(drawn(35, row)) << row;
    for (int x = 0; x < width; ++x) EXPECT_FALSE(drawn(x, 25)) << x;

    MovingPicture missing;
    EXPECT_FALSE(missing.Load({"/nonexistent.png", 40, {{0, 0, 0}}}, &error));
    EXPECT_NE(error.find("/nonexistent.png"), std::string::npos);
    EXPECT_FALSE(missing.Loaded());
}

}  // namespace
}  // namespace platform::capture
