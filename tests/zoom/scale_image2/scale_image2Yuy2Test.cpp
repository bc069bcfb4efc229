// The YUY2 layout against the RGB one: the same geometry on the screen (the
// same source pixel for every placed output pixel, the same pan results, the
// placement snapped to pixel pairs), colour taken by pixel pairs, YUY2 black
// around the picture, a bilinear blend that keeps flat areas flat and ramps
// in order, and no byte read or written outside the pictures at any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "FailingScaleAllocator.h"
#include "zoom/scale_image2.h"

namespace {

using platform::FramePixels;
using platform::kYuy2BlackLuma;
using platform::kYuy2NeutralChroma;

constexpr int kHigh = 1;
constexpr int kLumaBase = 32;  // above YUY2 black, so a border never names a pixel
constexpr int kLumaRowStep = 16;
constexpr std::uint8_t kVBase = 128;
constexpr std::uint8_t kOutputFill = 0xAB;
constexpr std::uint8_t kGuard = 0x5A;
constexpr std::size_t kGuardBytes = 64;

// A picture in the middle of a larger block whose margins must stay kGuard.
class Guarded {
public:
    explicit Guarded(std::size_t bytes, std::uint8_t fill = 0)
        : m_block(bytes + 2 * kGuardBytes, kGuard), m_bytes(bytes)
    {
        std::fill_n(data(), bytes, fill);
    }
    std::uint8_t* data() { return m_block.data() + kGuardBytes; }
    const std::uint8_t* data() const { return m_block.data() + kGuardBytes; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t& at(std::size_t i) { return data()[i]; }
    std::size_t size() const { return m_bytes; }
    bool GuardsIntact() const
    {
        const auto intact = [](auto from, auto to) {
            return std::all_of(from, to, [](std::uint8_t b) { return b == kGuard; });
        };
        return intact(m_block.begin(), m_block.begin() + kGuardBytes) &&
               intact(m_block.end() - kGuardBytes, m_block.end());
    }

private:
    std::vector<std::uint8_t> m_block;
    std::size_t m_bytes;
};

// Every camera pixel names itself: BGR holds x + 1 and the top-down row + 1
// (0 is black); YUY2's luma holds kLumaBase + 16 * row + x, its U the pair
// and the row, its V the same plus kVBase.
Guarded BgrCamera(int w, int h)
{
    Guarded pic(std::size_t(w) * h * 3);
    for (int top = 0; top < h; ++top)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t(h - 1 - top) * w + x) * 3;
            pic.at(at) = static_cast<std::uint8_t>(x + 1);
            pic.at(at + 1) = static_cast<std::uint8_t>(top + 1);
            pic.at(at + 2) = 0xEE;
        }
    return pic;
}

std::uint8_t PairCode(int pair, int top) { return static_cast<std::uint8_t>(top * 8 + pair); }

Guarded Yuy2Camera(int w, int h)
{
    Guarded pic(std::size_t(w) * h * 2);
    for (int top = 0; top < h; ++top)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t(top) * w + x) * 2;
            pic.at(at) = static_cast<std::uint8_t>(kLumaBase + kLumaRowStep * top + x);
            pic.at(at + 1) =
                x % 2 == 0 ? PairCode(x / 2, top) : static_cast<std::uint8_t>(kVBase + PairCode(x / 2, top));
        }
    return pic;
}

struct Result {
    Guarded picture;
    std::int32_t panX, panY, canPan;
    std::uint8_t edges;
};

Result ScaleWith(scale_image2& scaler, Guarded& camera, int camW, int camH, int outW, int outH, float zoom, int panX,
                 int panY, int quality, FramePixels pixels)
{
    Result r{Guarded(std::size_t(outW) * outH * platform::FrameBytesPerPixel(pixels), kOutputFill), panX, panY, -1,
             0xEE};
    std::uint8_t* buffers[2] = {camera.data(), r.picture.data()};
    const std::int32_t widths[2] = {camW, outW};
    const std::int32_t heights[2] = {camH, outH};
    scaler.ScaleFrame(buffers, widths, heights, r.panX, r.panY, r.canPan, zoom, zoom, r.edges, quality, pixels);
    EXPECT_TRUE(camera.GuardsIntact()) << "wrote around the camera picture";
    EXPECT_TRUE(r.picture.GuardsIntact()) << "wrote around the output picture";
    return r;
}

Result ScaleWith(Guarded camera, int camW, int camH, int outW, int outH, float zoom, int panX, int panY, int quality,
                 FramePixels pixels)
{
    scale_image2 scaler;
    return ScaleWith(scaler, camera, camW, camH, outW, outH, zoom, panX, panY, quality, pixels);
}

struct Case {
    const char* what;
    int camW, camH, outW, outH;
    float zoom;
    int panX, panY;
    // Unscaled placement starts its copy at a pixel pair: -1 where the RGB
    // picture starts at an odd camera column.
    int sourceShift;
};

const Case kCases[] = {
    {"enlarged, cropped first", 16, 14, 16, 14, 2.0f, 0, 0, 0},
    {"enlarged, crop at an odd column", 16, 14, 16, 14, 1.5f, 1, 1, 0},
    {"enlarged, panned to the upper right limits", 16, 14, 16, 14, 1.5f, 40, 40, 0},
    {"enlarged, panned to the lower left limits", 16, 14, 16, 14, 1.5f, -40, -40, 0},
    {"enlarged into an odd output width", 16, 14, 17, 14, 2.0f, 0, 0, 0},
    {"scaled first, smaller than the output, placed at an odd column", 16, 14, 30, 20, 1.25f, 0, 0, 0},
    {"scaled first, cut at the sides and panned", 16, 14, 20, 12, 1.25f, 1, -1, 0},
    {"shrunk into a black frame", 16, 14, 16, 14, 0.5f, 0, 0, 0},
    {"shrunk, placed at an odd column", 16, 14, 18, 14, 0.5f, 0, 0, 0},
    {"shrunk, cropped first", 16, 14, 4, 4, 0.5f, 0, 0, 0},
    {"unscaled, cropped", 16, 14, 12, 10, 1.0f, 2, -1, 0},
    {"unscaled, cropped at an odd column", 16, 14, 12, 10, 1.0f, 1, 1, -1},
    {"unscaled, framed", 16, 14, 20, 18, 1.0f, 0, 0, 0},
    {"unscaled, framed at an odd column", 16, 14, 22, 16, 1.0f, 0, 0, 0},
    {"unscaled into an odd output width", 16, 14, 21, 16, 1.0f, 0, 0, 0},
    {"odd camera width, enlarged, crop at an odd column", 15, 14, 16, 14, 2.0f, 0, 0, 0},
    {"odd camera width, scaled first", 15, 14, 30, 20, 1.25f, 0, 0, 0},
    {"odd camera width, shrunk", 15, 14, 16, 14, 0.5f, 0, 0, 0},
    {"odd camera width, unscaled, framed", 15, 14, 20, 16, 1.0f, 0, 0, 0},
};

// Where the RGB run placed its picture in one output row (a picture pixel
// is never black); -1 when the row is all border.
struct Span {
    int left = -1, width = 0;
};

Span PlacedSpan(const Guarded& bgr, int outW, int outH, int top)
{
    Span s;
    for (int x = 0; x < outW; ++x) {
        const std::size_t at = (std::size_t(outH - 1 - top) * outW + x) * 3;
        if (bgr[at] != 0 || bgr[at + 1] != 0 || bgr[at + 2] != 0) {
            s.left = s.left < 0 ? x : s.left;
            ++s.width;
        }
    }
    return s;
}

// The chroma pair a YUY2 camera pixel takes its colour from: its own, or the
// one before a lone last pixel that has no V.
int ColourPair(int sx, int camW) { return 2 * (sx / 2) + 1 < camW ? sx / 2 : sx / 2 - 1; }

}  // namespace

TEST(scale_image2Yuy2, NearestPicksTheSamePixelsAsRgbAndTakesColourByPairs)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Result rgb = ScaleWith(BgrCamera(c.camW, c.camH), c.camW, c.camH, c.outW, c.outH, c.zoom, c.panX,
                                     c.panY, kScaleQualityLow, FramePixels::Bgr24BottomUp);
        const Result yuy2 = ScaleWith(Yuy2Camera(c.camW, c.camH), c.camW, c.camH, c.outW, c.outH, c.zoom, c.panX,
                                      c.panY, kScaleQualityLow, FramePixels::Yuy2TopDown);
        EXPECT_EQ(yuy2.panX, rgb.panX);
        EXPECT_EQ(yuy2.panY, rgb.panY);
        EXPECT_EQ(yuy2.canPan, rgb.canPan);
        EXPECT_EQ(yuy2.edges, rgb.edges);
        int wrong = 0;
        for (int top = 0; top < c.outH && wrong < 5; ++top) {
            const Span placed = PlacedSpan(rgb.picture, c.outW, c.outH, top);
            // YUY2 places its picture at a pair, and ends it at one unless it
            // reaches the end of the row.
            const int left = placed.left & ~1;
            const int width = placed.width == c.outW ? placed.width : placed.width & ~1;
            for (int x = 0; x < c.outW && wrong < 5; ++x) {
                const std::uint8_t* y = yuy2.picture.data() + (std::size_t(top) * c.outW + x) * 2;
                if (placed.left < 0 || x < left || x >= left + width) {
                    if (y[0] != kYuy2BlackLuma || y[1] != kYuy2NeutralChroma) {
                        ++wrong;
                        ADD_FAILURE() << "not YUY2 black at " << x << "," << top << ": " << int(y[0]) << ","
                                      << int(y[1]);
                    }
                    continue;
                }
                const auto sourceOf = [&](int outX) {
                    const std::size_t at = (std::size_t(c.outH - 1 - top) * c.outW + outX - left + placed.left) * 3;
                    return std::pair<int, int>{rgb.picture[at] - 1 + c.sourceShift, rgb.picture[at + 1] - 1};
                };
                const auto [sx, sy] = sourceOf(x);
                const auto [firstX, firstY] = sourceOf(x & ~1);
                const std::uint8_t u = PairCode(ColourPair(firstX, c.camW), firstY);
                const std::uint8_t wantChroma = x % 2 == 0 ? u : static_cast<std::uint8_t>(kVBase + u);
                if (y[0] != kLumaBase + kLumaRowStep * sy + sx || y[1] != wantChroma) {
                    ++wrong;
                    ADD_FAILURE() << "output " << x << "," << top << ": luma " << int(y[0]) << " chroma "
                                  << int(y[1]) << ", want camera pixel " << sx << "," << sy << " chroma "
                                  << int(wantChroma);
                }
            }
        }
    }
}

// Smooth ramps, the same in both layouts: BGR's green is YUY2's luma, its
// blue and red are YUY2's U and V as they would be sampled at every pixel
// (chroma sample k sits at pixel 2k). Bilinear YUY2 must land within
// rounding of the RGB blend everywhere, its chroma too except next to the
// picture's right edge, where the last chroma sample is nearer than the last
// pixel. The RGB blend truncates each of its four weights, so it comes out
// up to 4/256 of the value low; YUY2 rounds.
TEST(scale_image2Yuy2, BilinearFollowsTheRgbBlend)
{
    constexpr int kSlopeX = 5, kSlopeY = 3, kBase = 40;
    const auto close = [](int got, int rgb) {
        constexpr int kTruncatedWeights = 4, kRounding = 1;
        return got >= rgb - kRounding && got <= rgb + kRounding + (kTruncatedWeights * rgb + 255) / 256;
    };
    constexpr int kUBase = 20, kUSlope = 6, kVBase = 200, kVSlope = -5;
    const auto luma = [](int x, int top) { return kBase + kSlopeX * x + kSlopeY * top; };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Guarded bgr(std::size_t(c.camW) * c.camH * 3);
        Guarded yuy2(std::size_t(c.camW) * c.camH * 2);
        for (int top = 0; top < c.camH; ++top)
            for (int x = 0; x < c.camW; ++x) {
                const std::size_t b = (std::size_t(c.camH - 1 - top) * c.camW + x) * 3;
                bgr.at(b) = static_cast<std::uint8_t>(kUBase + kUSlope * x);
                bgr.at(b + 1) = static_cast<std::uint8_t>(luma(x, top));
                bgr.at(b + 2) = static_cast<std::uint8_t>(kVBase + kVSlope * x);
                const std::size_t at = (std::size_t(top) * c.camW + x) * 2;
                const int pairStart = x & ~1;
                yuy2.at(at) = static_cast<std::uint8_t>(luma(x, top));
                yuy2.at(at + 1) = static_cast<std::uint8_t>(x % 2 == 0 ? kUBase + kUSlope * pairStart
                                                                       : kVBase + kVSlope * pairStart);
            }
        const Result rgbOut =
            ScaleWith(bgr, c.camW, c.camH, c.outW, c.outH, c.zoom, c.panX, c.panY, kHigh, FramePixels::Bgr24BottomUp);
        const Result yuyOut =
            ScaleWith(yuy2, c.camW, c.camH, c.outW, c.outH, c.zoom, c.panX, c.panY, kHigh, FramePixels::Yuy2TopDown);
        EXPECT_EQ(yuyOut.panX, rgbOut.panX);
        EXPECT_EQ(yuyOut.panY, rgbOut.panY);
        EXPECT_EQ(yuyOut.canPan, rgbOut.canPan);
        EXPECT_EQ(yuyOut.edges, rgbOut.edges);
        int wrong = 0;
        int chromaChecked = 0;
        for (int top = 0; top < c.outH && wrong < 5; ++top) {
            const Span placed = PlacedSpan(rgbOut.picture, c.outW, c.outH, top);
            if (placed.left < 0) continue;
            const int left = placed.left & ~1;
            const int width = placed.width == c.outW ? placed.width : placed.width & ~1;
            const auto rgbAt = [&](int x) {
                return rgbOut.picture.data() + (std::size_t(c.outH - 1 - top) * c.outW + x - left + placed.left) * 3;
            };
            // Blue is highest where the row reaches furthest right.
            int reach = 0;
            for (int x = left; x < left + width; ++x) reach = std::max<int>(reach, rgbAt(x)[0]);
            for (int x = left; x < left + width && wrong < 5; ++x) {
                const std::uint8_t* y = yuyOut.picture.data() + (std::size_t(top) * c.outW + x) * 2;
                const int wantLuma = rgbAt(x)[1] + kSlopeX * c.sourceShift;
                const std::uint8_t* first = rgbAt(x & ~1);
                const bool nearTheEdge = first[0] > reach - 2 * kUSlope;
                const int wantChroma =
                    x % 2 == 0 ? first[0] + kUSlope * c.sourceShift : first[2] + kVSlope * c.sourceShift;
                if (!nearTheEdge) ++chromaChecked;
                if (!close(y[0], wantLuma) || (!nearTheEdge && !close(y[1], wantChroma))) {
                    ++wrong;
                    ADD_FAILURE() << "output " << x << "," << top << ": luma " << int(y[0]) << " chroma "
                                  << int(y[1]) << ", RGB blend " << wantLuma << " and " << wantChroma;
                }
            }
        }
        EXPECT_GT(chromaChecked, 0);
    }
}

TEST(scale_image2Yuy2, BilinearKeepsFlatAreasFlatAndRampsInOrder)
{
    constexpr int kW = 16, kH = 14;
    constexpr std::uint8_t kY = 90, kU = 60, kV = 200;
    struct Picture {
        const char* what;
        // luma, U and V of pixel x (pair x / 2) in top-down row `top`.
        std::uint8_t (*luma)(int x, int top);
        std::uint8_t (*u)(int pair, int top);
        std::uint8_t (*v)(int pair, int top);
        bool flat, risesDownwards;
    };
    const Picture pictures[] = {
        {"flat colour", [](int, int) { return kY; }, [](int, int) { return kU; }, [](int, int) { return kV; }, true,
         false},
        {"luma rises to the right, U rises and V falls",
         [](int x, int) { return static_cast<std::uint8_t>(40 + 10 * x); },
         [](int pair, int) { return static_cast<std::uint8_t>(20 + 25 * pair); },
         [](int pair, int) { return static_cast<std::uint8_t>(230 - 25 * pair); }, false, false},
        {"luma rises downwards", [](int, int top) { return static_cast<std::uint8_t>(30 + 15 * top); },
         [](int, int) { return kU; }, [](int, int) { return kV; }, false, true},
    };
    for (const Picture& pic : pictures) {
        SCOPED_TRACE(pic.what);
        Guarded camera(std::size_t(kW) * kH * 2);
        int lowest = 255, highest = 0;
        for (int top = 0; top < kH; ++top)
            for (int x = 0; x < kW; ++x) {
                const std::size_t at = (std::size_t(top) * kW + x) * 2;
                camera.at(at) = pic.luma(x, top);
                camera.at(at + 1) = x % 2 == 0 ? pic.u(x / 2, top) : pic.v(x / 2, top);
                lowest = std::min<int>(lowest, camera[at]);
                highest = std::max<int>(highest, camera[at]);
            }
        for (const Case& c : kCases) {
            if (c.camW != kW || c.camH != kH) continue;
            SCOPED_TRACE(c.what);
            const Result r =
                ScaleWith(camera, kW, kH, c.outW, c.outH, c.zoom, c.panX, c.panY, kHigh, FramePixels::Yuy2TopDown);
            std::vector<int> lastInColumn(c.outW, -1);
            int wrong = 0;
            for (int top = 0; top < c.outH && wrong < 5; ++top) {
                int lastLuma = -1, lastU = -1, lastV = 256;
                for (int x = 0; x < c.outW && wrong < 5; ++x) {
                    const std::uint8_t* p = r.picture.data() + (std::size_t(top) * c.outW + x) * 2;
                    if (p[0] == kYuy2BlackLuma && p[1] == kYuy2NeutralChroma) continue;  // the frame around it
                    const bool isU = x % 2 == 0;
                    bool ok = p[0] >= lowest && p[0] <= highest;
                    if (pic.flat) {
                        ok = ok && p[0] == kY && p[1] == (isU ? kU : kV);
                    }
                    ok = ok && p[0] >= lastLuma && (isU ? p[1] >= lastU : p[1] <= lastV);
                    if (pic.risesDownwards) {
                        ok = ok && p[0] >= lastInColumn[x];
                    }
                    if (!ok) {
                        ++wrong;
                        ADD_FAILURE() << "output " << x << "," << top << ": luma " << int(p[0]) << " chroma "
                                      << int(p[1]);
                    }
                    lastLuma = p[0];
                    lastInColumn[x] = p[0];
                    (isU ? lastU : lastV) = p[1];
                }
            }
        }
    }
}

// The kept column offsets depend on the crop's position, the quality and
// the sizes: one scaler run through changing frames draws what a fresh one
// draws for each.
TEST(scale_image2Yuy2, AReusedScalerDrawsWhatAFreshOneDraws)
{
    struct Frame {
        int outW, outH;
        float zoom;
        int panX, quality;
    };
    const Frame frames[] = {
        {16, 14, 1.5f, 0, kScaleQualityLow}, {16, 14, 1.5f, 1, kScaleQualityLow}, {16, 14, 1.5f, 1, kHigh},
        {16, 14, 1.5f, 2, kHigh},           {30, 20, 1.25f, 0, kHigh},           {30, 20, 1.25f, 0, kScaleQualityLow},
        {16, 14, 1.5f, 1, kScaleQualityLow},
    };
    Guarded camera = Yuy2Camera(16, 14);
    scale_image2 reused;
    for (const Frame& f : frames) {
        SCOPED_TRACE(testing::Message() << "pan " << f.panX << " zoom " << f.zoom << " quality " << f.quality);
        const Result kept =
            ScaleWith(reused, camera, 16, 14, f.outW, f.outH, f.zoom, f.panX, 0, f.quality, FramePixels::Yuy2TopDown);
        const Result fresh =
            ScaleWith(camera, 16, 14, f.outW, f.outH, f.zoom, f.panX, 0, f.quality, FramePixels::Yuy2TopDown);
        EXPECT_TRUE(std::equal(kept.picture.data(), kept.picture.data() + kept.picture.size(), fresh.picture.data()));
    }
}

// Odd and tiny sizes in both directions: every output byte is written,
// nothing around either picture is touched (the sanitizer build sees the
// reads), and a one-pixel-wide camera, which has no V, draws without colour.
TEST(scale_image2Yuy2, EverySizeStaysInsideThePictures)
{
    const int sides[] = {1, 2, 3, 5, 8, 15};
    const float zooms[] = {0.1f, 0.5f, 1.0f, 1.5f, 3.0f, 10.0f};
    constexpr std::uint8_t kCameraLuma = 100, kCameraU = 70, kCameraV = 180;
    for (const int camW : sides)
        for (const int camH : {1, 4})
            for (const int outW : sides)
                for (const int outH : {1, 3})
                    for (const float zoom : zooms)
                        for (const int quality : {kScaleQualityLow, kHigh}) {
                            SCOPED_TRACE(testing::Message() << camW << "x" << camH << " -> " << outW << "x" << outH
                                                            << " zoom " << zoom << " quality " << quality);
                            Guarded camera(std::size_t(camW) * camH * 2);
                            for (std::size_t i = 0; i < camera.size(); i += 2) {
                                camera.at(i) = kCameraLuma;
                                camera.at(i + 1) = (i / 2) % camW % 2 == 0 ? kCameraU : kCameraV;
                            }
                            const Result r = ScaleWith(camera, camW, camH, outW, outH, zoom, 3, -3, quality,
                                                       FramePixels::Yuy2TopDown);
                            for (std::size_t i = 0; i < r.picture.size(); i += 2) {
                                const int x = static_cast<int>(i / 2) % outW;
                                const std::uint8_t y = r.picture[i], chroma = r.picture[i + 1];
                                const bool black = y == kYuy2BlackLuma && chroma == kYuy2NeutralChroma;
                                const std::uint8_t colour =
                                    camW < 2 ? kYuy2NeutralChroma : (x % 2 == 0 ? kCameraU : kCameraV);
                                if (!black && (y != kCameraLuma || chroma != colour)) {
                                    ADD_FAILURE() << "pixel " << i / 2 << ": " << int(y) << "," << int(chroma);
                                    break;
                                }
                            }
                        }
}

TEST(scale_image2Yuy2, ARefusedColumnBufferLeavesThePictureUntouched)
{
    FailingScaleAllocator allocator;
    {
        scale_image2 scaler(allocator);
        Guarded camera = Yuy2Camera(16, 14);
        ScaleWith(scaler, camera, 16, 14, 16, 14, 2.0f, 0, 0, kScaleQualityLow, FramePixels::Yuy2TopDown);
        // The bilinear tables fit the block the nearest ones had; its column
        // offsets need more room than the nearest ones.
        allocator.RefuseAll(true);
        const Result r = ScaleWith(scaler, camera, 16, 14, 16, 14, 2.0f, 0, 0, kHigh, FramePixels::Yuy2TopDown);
        EXPECT_GT(allocator.Refusals(), 0);
        EXPECT_TRUE(std::all_of(r.picture.data(), r.picture.data() + r.picture.size(),
                                [](std::uint8_t b) { return b == kOutputFill; }));
        allocator.AllowAll();
        const Result drawn = ScaleWith(scaler, camera, 16, 14, 16, 14, 2.0f, 0, 0, kHigh, FramePixels::Yuy2TopDown);
        const Result fresh = ScaleWith(camera, 16, 14, 16, 14, 2.0f, 0, 0, kHigh, FramePixels::Yuy2TopDown);
        EXPECT_TRUE(
            std::equal(drawn.picture.data(), drawn.picture.data() + drawn.picture.size(), fresh.picture.data()));
    }
    EXPECT_EQ(allocator.Live(), 0);
}

// The shuffle loop gives the plain loop's bytes, chunk by chunk and in the
// row's tail, enlarging, shrinking a little (one window) and a lot (byte by
// byte), panned and odd.
TEST(scale_image2Yuy2, TheNearestShuffleLoopGivesThePlainLoopsBytes)
{
    if (!scale_image2_kernels::Supported(scale_image2::Kernel::Ssse3)) {
        GTEST_SKIP() << "no SSSE3 on this processor";
    }
    struct Frame {
        int camW, camH, outW, outH;
        float zoom;
        int panX, panY;
    };
    const Frame frames[] = {
        {64, 48, 64, 48, 1.5f, 0, 0}, {64, 48, 64, 48, 1.5f, 5, -3}, {64, 48, 50, 30, 2.7f, -40, 40},
        {64, 48, 64, 48, 0.9f, 0, 0}, {64, 48, 64, 48, 0.4f, 0, 0},  {64, 48, 38, 22, 1.3f, 3, 1},
        {62, 40, 64, 48, 1.02f, 1, 0}, {16, 14, 16, 14, 1.5f, 1, 0}, {20, 6, 14, 6, 3.0f, 2, 0},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(testing::Message() << f.camW << "x" << f.camH << " -> " << f.outW << "x" << f.outH << " zoom "
                                        << f.zoom << " pan " << f.panX << "," << f.panY);
        Guarded camera = Yuy2Camera(f.camW, f.camH);
        scale_image2 plain, shuffled;
        ASSERT_TRUE(plain.SelectKernel(scale_image2::Kernel::Scalar));
        ASSERT_TRUE(shuffled.SelectKernel(scale_image2::Kernel::Ssse3));
        const Result want = ScaleWith(plain, camera, f.camW, f.camH, f.outW, f.outH, f.zoom, f.panX, f.panY,
                                      kScaleQualityLow, FramePixels::Yuy2TopDown);
        const Result got = ScaleWith(shuffled, camera, f.camW, f.camH, f.outW, f.outH, f.zoom, f.panX, f.panY,
                                     kScaleQualityLow, FramePixels::Yuy2TopDown);
        ASSERT_EQ(got.picture.size(), want.picture.size());
        EXPECT_TRUE(std::equal(got.picture.data(), got.picture.data() + got.picture.size(), want.picture.data()));
    }
}
