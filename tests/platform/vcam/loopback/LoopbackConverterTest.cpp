// The pictures webcam applications read: BT.601 limited-range values of known
// colours, the picture turned top-down, and the sizes both formats need.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <vector>

#include "platform/vcam/loopback/LoopbackConverter.h"

using namespace platform::vcam;

namespace {

struct Bgr {
    std::uint8_t b, g, r;
};

// A bottom-up BGR picture: `top` fills the picture's top row, `rest` the others.
std::vector<std::uint8_t> Picture(int width, int height, Bgr top, Bgr rest) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        const Bgr c = row == height - 1 ? top : rest;  // memory row height-1 is the picture's top
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(row) * width + x) * 3];
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    }
    return bytes;
}

void ExpectNear(int got, int want, const char* what) { EXPECT_LE(std::abs(got - want), 2) << what << " " << got; }

TEST(LoopbackConverter, LayoutsHaveAnEvenWidthAndI420AnEvenHeight) {
    struct Case {
        LoopbackFormat format;
        int width, height;
        std::uint32_t fourcc;
        int outWidth, outHeight;
        std::uint32_t bytesPerLine;
        std::size_t bytes;
    };
    const Case cases[] = {
        {LoopbackFormat::Yuyv, 320, 240, V4L2_PIX_FMT_YUYV, 320, 240, 640, 320 * 240 * 2},
        {LoopbackFormat::Yuyv, 321, 241, V4L2_PIX_FMT_YUYV, 320, 241, 640, 320 * 241 * 2},
        {LoopbackFormat::I420, 1920, 1080, V4L2_PIX_FMT_YUV420, 1920, 1080, 1920, 1920 * 1080 * 3 / 2},
        {LoopbackFormat::I420, 161, 121, V4L2_PIX_FMT_YUV420, 160, 120, 160, 160 * 120 * 3 / 2},
        {LoopbackFormat::Yuyv, 1, 10, 0, 0, 0, 0, 0},
        {LoopbackFormat::I420, 10, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const LoopbackFrameLayout layout = LoopbackLayout(c.format, c.width, c.height);
        EXPECT_EQ(layout.fourcc, c.fourcc) << c.width << "x" << c.height;
        EXPECT_EQ(layout.width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(layout.height, c.outHeight) << c.width << "x" << c.height;
        EXPECT_EQ(layout.bytesPerLine, c.bytesPerLine) << c.width << "x" << c.height;
        EXPECT_EQ(layout.bytes, c.bytes) << c.width << "x" << c.height;
    }
}

// Y, U, V of full colours in BT.601 limited range.
struct ColourCase {
    Bgr colour;
    int y, u, v;
};
const ColourCase kColours[] = {
    {{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128},  {{0, 0, 255}, 81, 90, 240},
    {{0, 255, 0}, 145, 54, 34},       {{255, 0, 0}, 41, 240, 110},
};

TEST(LoopbackConverter, YuyvCarriesBt601ValuesTopRowFirst) {
    for (const ColourCase& c : kColours) {
        // An odd width: the last column is dropped, the rest stays whole.
        const int w = 7, h = 4;
        LoopbackConverter converter(LoopbackFormat::Yuyv, platform::FramePixels::Bgr24BottomUp, w, h);
        ASSERT_TRUE(converter.Convert(Picture(w, h, c.colour, {128, 128, 128}).data()));
        const auto& f = converter.Frame();
        ASSERT_EQ(f.size(), 6u * 4 * 2);
        // The first row of the frame is the picture's top row: Y0 U Y1 V.
        ExpectNear(f[0], c.y, "Y");
        ExpectNear(f[1], c.u, "U");
        ExpectNear(f[2], c.y, "Y");
        ExpectNear(f[3], c.v, "V");
        ExpectNear(f[6 * 2 - 2], c.y, "last Y of the top row");
        // The next row is the grey rest.
        ExpectNear(f[6 * 2], 126, "grey Y");
    }
}

TEST(LoopbackConverter, I420CarriesBt601ValuesTopRowFirstAndDropsTheBottomRowOfAnOddHeight) {
    for (const ColourCase& c : kColours) {
        const int w = 8, h = 5;
        // Top two rows coloured (one chroma row), the bottom row white, which must vanish.
        std::vector<std::uint8_t> picture = Picture(w, h, c.colour, {64, 64, 64});
        for (int x = 0; x < w; ++x) {
            std::uint8_t* second = &picture[(static_cast<std::size_t>(h - 2) * w + x) * 3];
            second[0] = c.colour.b, second[1] = c.colour.g, second[2] = c.colour.r;
            std::uint8_t* bottom = &picture[static_cast<std::size_t>(x) * 3];
            bottom[0] = bottom[1] = bottom[2] = 255;
        }
        LoopbackConverter converter(LoopbackFormat::I420, platform::FramePixels::Bgr24BottomUp, w, h);
        ASSERT_TRUE(converter.Convert(picture.data()));
        const auto& f = converter.Frame();
        ASSERT_EQ(f.size(), 8u * 4 * 3 / 2);
        ExpectNear(f[0], c.y, "Y");
        ExpectNear(f[w * 4 - 1], 71, "Y of the last kept row (grey, not the white bottom row)");
        ExpectNear(f[w * 4], c.u, "U");
        ExpectNear(f[w * 4 + w * 4 / 4], c.v, "V");
    }
}

// A YUY2 picture whose every byte tells where it is: Y = 16 + column + 8 x
// row, U = 60 + row, V = 200 - row (the chroma differs between rows, so I420's
// vertical halving shows).
std::vector<std::uint8_t> Yuy2Picture(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 2);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(row) * width + x) * 2];
            p[0] = static_cast<std::uint8_t>(16 + x + 8 * row);
            p[1] = static_cast<std::uint8_t>(60 + row);
            p[2] = static_cast<std::uint8_t>(16 + x + 1 + 8 * row);
            p[3] = static_cast<std::uint8_t>(200 - row);
        }
    return bytes;
}

TEST(LoopbackConverter, Yuy2IsYuyvAsItIs) {
    const int w = 6, h = 3;
    const std::vector<std::uint8_t> picture = Yuy2Picture(w, h);
    LoopbackConverter converter(LoopbackFormat::Yuyv, platform::FramePixels::Yuy2TopDown, w, h);
    EXPECT_TRUE(converter.PassesThrough());
    ASSERT_TRUE(converter.Convert(picture.data()));
    EXPECT_EQ(converter.Frame(), picture);
    // BGR never is.
    EXPECT_FALSE(LoopbackConverter(LoopbackFormat::Yuyv, platform::FramePixels::Bgr24BottomUp, w, h).PassesThrough());
    EXPECT_FALSE(LoopbackConverter(LoopbackFormat::I420, platform::FramePixels::Yuy2TopDown, w, h).PassesThrough());
}

TEST(LoopbackConverter, Yuy2ToI420KeepsTheLumaAndAveragesTheChromaOfRowPairsAndDropsAnOddBottomRow) {
    const int w = 4, h = 5;
    const std::vector<std::uint8_t> picture = Yuy2Picture(w, h);
    LoopbackConverter converter(LoopbackFormat::I420, platform::FramePixels::Yuy2TopDown, w, h);
    ASSERT_TRUE(converter.Convert(picture.data()));
    const auto& f = converter.Frame();
    ASSERT_EQ(f.size(), 4u * 4 * 3 / 2);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(f[static_cast<std::size_t>(row) * w + x], 16 + x + 8 * row) << x << "," << row;
    const std::uint8_t* u = f.data() + w * 4;
    const std::uint8_t* v = u + w * 4 / 4;
    for (int pair = 0; pair < 2; ++pair)
        for (int x = 0; x < w / 2; ++x) {
            // Rows 2 pair and 2 pair + 1: U 60 + row, V 200 - row, averaged rounding up.
            EXPECT_EQ(u[pair * (w / 2) + x], 60 + 2 * pair + 1) << "U " << x << "," << pair;
            EXPECT_EQ(v[pair * (w / 2) + x], 200 - 2 * pair) << "V " << x << "," << pair;
        }
}

}  // namespace
