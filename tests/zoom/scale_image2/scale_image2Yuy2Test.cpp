// The YUY2 layout against the RGB one: the same geometry on the screen (the
// same source pixel for every output pixel, the same pan results), colour
// taken by pixel pairs, YUY2 black around the picture, and a bilinear blend
// that keeps flat areas flat and ramps in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zoom/scale_image2.h"

namespace {

constexpr int kCameraWidth = 16, kCameraHeight = 14;
constexpr int kLumaBase = 32;  // above YUY2 black, so a border never names a pixel
constexpr std::uint8_t kVBase = 128;

// Every camera pixel names itself: BGR holds x + 1 and the top-down row + 1
// (0 is black), YUY2's luma holds kLumaBase + 16 * row + x, its chroma the
// pair and the row.
std::vector<std::uint8_t> BgrCamera() {
    std::vector<std::uint8_t> pic(kCameraWidth * kCameraHeight * 3);
    for (int top = 0; top < kCameraHeight; ++top)
        for (int x = 0; x < kCameraWidth; ++x) {
            std::uint8_t* p = &pic[((kCameraHeight - 1 - top) * kCameraWidth + x) * 3];
            p[0] = static_cast<std::uint8_t>(x + 1);
            p[1] = static_cast<std::uint8_t>(top + 1);
            p[2] = 0xEE;
        }
    return pic;
}

std::uint8_t PairCode(int pair, int top) { return static_cast<std::uint8_t>(top * 8 + pair); }

std::vector<std::uint8_t> Yuy2Camera() {
    std::vector<std::uint8_t> pic(kCameraWidth * kCameraHeight * 2);
    for (int top = 0; top < kCameraHeight; ++top)
        for (int x = 0; x < kCameraWidth; ++x) {
            std::uint8_t* p = &pic[(top * kCameraWidth + x) * 2];
            p[0] = static_cast<std::uint8_t>(kLumaBase + 16 * top + x);
            p[1] = x % 2 == 0 ? PairCode(x / 2, top) : static_cast<std::uint8_t>(kVBase + PairCode(x / 2, top));
        }
    return pic;
}

struct Result {
    std::vector<std::uint8_t> picture;
    std::int32_t panX, panY, canPan;
    std::uint8_t edges;
};

Result ScaleWith(std::vector<std::uint8_t> camera, int outW, int outH, float zoom, int panX, int panY, int quality,
           platform::FramePixels pixels) {
    Result r{std::vector<std::uint8_t>(static_cast<std::size_t>(outW) * outH * platform::FrameBytesPerPixel(pixels), 0xAB),
             panX, panY, 0, 0};
    scale_image2 scaler;
    std::uint8_t* buffers[2] = {camera.data(), r.picture.data()};
    std::int32_t widths[2] = {kCameraWidth, outW}, heights[2] = {kCameraHeight, outH};
    scaler.ScaleFrame(buffers, widths, heights, r.panX, r.panY, r.canPan, zoom, zoom, r.edges, quality, pixels);
    return r;
}

struct Case {
    const char* what;
    int outW, outH;
    float zoom;
    int panX, panY;
};

}  // namespace

TEST(scale_image2Yuy2, NearestPicksTheSamePixelsAsRgbAndTakesColourByPairs) {
    const Case cases[] = {
        {"enlarged, cropped first", 16, 14, 2.0f, 0, 0},
        {"enlarged and panned", 16, 14, 1.5f, 2, 1},
        {"panned past the limits", 16, 14, 1.5f, 40, -40},
        {"shrunk into a black frame", 16, 14, 0.5f, 0, 0},
        {"scaled first, cut at the sides", 20, 12, 1.25f, 0, 1},
        {"unscaled, cropped", 12, 10, 1.0f, 2, -1},
        {"unscaled, framed", 20, 18, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result rgb = ScaleWith(BgrCamera(), c.outW, c.outH, c.zoom, c.panX, c.panY, kScaleQualityLow,
                               platform::FramePixels::Bgr24BottomUp);
        const Result yuy2 = ScaleWith(Yuy2Camera(), c.outW, c.outH, c.zoom, c.panX, c.panY, kScaleQualityLow,
                                platform::FramePixels::Yuy2TopDown);
        EXPECT_EQ(yuy2.panX, rgb.panX);
        EXPECT_EQ(yuy2.panY, rgb.panY);
        EXPECT_EQ(yuy2.canPan, rgb.canPan);
        EXPECT_EQ(yuy2.edges, rgb.edges);
        int wrong = 0;
        for (int top = 0; top < c.outH && wrong < 5; ++top)
            for (int x = 0; x < c.outW && wrong < 5; ++x) {
                const std::uint8_t* b = &rgb.picture[((c.outH - 1 - top) * c.outW + x) * 3];
                const std::uint8_t* y = &yuy2.picture[(top * c.outW + x) * 2];
                const bool black = b[0] == 0 && b[1] == 0 && b[2] == 0;
                if (black) {
                    if (y[0] != platform::kYuy2BlackLuma || y[1] != platform::kYuy2NeutralChroma) {
                        ++wrong;
                        ADD_FAILURE() << "not YUY2 black at " << x << "," << top;
                    }
                    continue;
                }
                const int sx = b[0] - 1, sy = b[1] - 1;
                const int pairStart = (x & ~1);
                const std::uint8_t* first = &rgb.picture[((c.outH - 1 - top) * c.outW + pairStart) * 3];
                const int colourPair = (first[0] - 1) / 2, colourRow = first[1] - 1;
                const std::uint8_t wantChroma = x % 2 == 0 ? PairCode(colourPair, colourRow)
                                                           : static_cast<std::uint8_t>(kVBase + PairCode(colourPair, colourRow));
                if (y[0] != kLumaBase + 16 * sy + sx || y[1] != wantChroma) {
                    ++wrong;
                    ADD_FAILURE() << "output " << x << "," << top << ": luma " << int(y[0]) << " chroma " << int(y[1])
                                  << ", RGB took camera pixel " << sx << "," << sy;
                }
            }
    }
}

TEST(scale_image2Yuy2, BilinearKeepsFlatAreasFlatAndRampsInOrder) {
    // Luma rises from left to right, chroma stays neutral.
    std::vector<std::uint8_t> camera(kCameraWidth * kCameraHeight * 2);
    for (int top = 0; top < kCameraHeight; ++top)
        for (int x = 0; x < kCameraWidth; ++x) {
            camera[(top * kCameraWidth + x) * 2] = static_cast<std::uint8_t>(40 + 10 * x);
            camera[(top * kCameraWidth + x) * 2 + 1] = 128;
        }
    for (const float zoom : {0.5f, 1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE(zoom);
        const Result r = ScaleWith(camera, 16, 14, zoom, 0, 0, 1, platform::FramePixels::Yuy2TopDown);
        for (int top = 0; top < 14; ++top) {
            int last = -1;
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* p = &r.picture[(top * 16 + x) * 2];
                EXPECT_EQ(p[1], 128) << "chroma stays neutral at " << x << "," << top;
                if (p[0] == platform::kYuy2BlackLuma) continue;  // the frame around a shrunk picture
                EXPECT_GE(p[0], last) << "the ramp goes back at " << x << "," << top;
                EXPECT_GE(p[0], 40);
                EXPECT_LE(p[0], 190);
                last = p[0];
            }
        }
    }
}

TEST(scale_image2Yuy2, AnOddWidthWritesNothing) {
    std::vector<std::uint8_t> camera(15 * 14 * 2, 100), out(16 * 14 * 2, 0xAB);
    scale_image2 scaler;
    std::uint8_t* buffers[2] = {camera.data(), out.data()};
    std::int32_t widths[2] = {15, 16}, heights[2] = {14, 14}, panX = 0, panY = 0, canPan = 0;
    std::uint8_t edges = 0;
    scaler.ScaleFrame(buffers, widths, heights, panX, panY, canPan, 1.5f, 1.5f, edges, 0,
                      platform::FramePixels::Yuy2TopDown);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
}
