#include "zoom/scale_image2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FailingScaleAllocator.h"
#include "ScaleReference.h"

namespace {

using scaletest::DistinctPicture;
using scaletest::ExpectedFrame;
using scaletest::Frame;
using scaletest::Picture;
using Kernel = scale_image2::Kernel;

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::int32_t kUntouchedPan = 12345;
constexpr std::int32_t kUntouchedCanPan = 77;
constexpr std::uint8_t kUntouchedFlags = 0xEE;
constexpr std::int32_t kLow = kScaleQualityLow;
constexpr std::int32_t kHigh = 1;

const char* KernelName(Kernel k)
{
    switch (k) {
    case Kernel::Scalar:
        return "scalar";
    case Kernel::Ssse3:
        return "ssse3";
    case Kernel::Avx2:
        return "avx2";
    }
    return "?";
}

std::vector<Kernel> SupportedKernels()
{
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Scalar, Kernel::Ssse3, Kernel::Avx2}) {
        if (scale_image2_kernels::Supported(k)) {
            kernels.push_back(k);
        }
    }
    return kernels;
}

// One call of ScaleFrame into an output prefilled with kUntouched; the
// caller's variables start from the given pans and recognisable values.
Frame Scale(scale_image2& scaler, Picture& camera, std::int32_t outW, std::int32_t outH, std::int32_t panX,
            std::int32_t panY, float zoomX, float zoomY, std::int32_t quality)
{
    Frame f;
    f.output = Picture(outW, outH, kUntouched);
    f.panX = panX;
    f.panY = panY;
    f.canPan = kUntouchedCanPan;
    f.flags = kUntouchedFlags;
    std::uint8_t* buffers[2] = {camera.data(), f.output.data()};
    const std::int32_t widths[2] = {camera.width, outW};
    const std::int32_t heights[2] = {camera.height, outH};
    scaler.ScaleFrame(buffers, widths, heights, f.panX, f.panY, f.canPan, zoomX, zoomY, f.flags, quality);
    return f;
}

// Empty when the pictures agree; otherwise where and how often they differ.
std::string Difference(const Picture& actual, const Picture& expected)
{
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size differs";
    }
    std::size_t count = 0;
    std::ostringstream first;
    for (std::int32_t y = 0; y < actual.height; ++y) {
        for (std::int32_t x = 0; x < actual.width; ++x) {
            const std::uint8_t* a = actual.At(x, y);
            const std::uint8_t* e = expected.At(x, y);
            if (std::memcmp(a, e, 3) != 0) {
                if (count++ == 0) {
                    first << "first at (" << x << ", " << y << "): got " << int(a[0]) << "," << int(a[1]) << ","
                          << int(a[2]) << " expected " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
                }
            }
        }
    }
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + " pixels differ, " + first.str();
}

bool Untouched(const Picture& p)
{
    for (std::uint8_t b : p.bytes) {
        if (b != kUntouched) {
            return false;
        }
    }
    return true;
}

struct EdgeCase {
    const char* name;
    std::int32_t camW, camH, outW, outH;
    float zoomX, zoomY;
    std::int32_t panXIn, panYIn;
    std::int32_t panX, panY, canPan;
    std::uint8_t flags;
};

const EdgeCase kEdgeCases[] = {
    {"unity shows the centre", 640, 480, 320, 240, 1.0f, 1.0f, 0, 0, 0, 0, 1, 0x00},
    {"unity clamps pan to +-160 and +-120", 640, 480, 320, 240, 1.0f, 1.0f, 500, -500, 160, -120, 1, 0x06},
    {"1.005 counts as unscaled", 640, 480, 320, 240, 1.005f, 1.005f, -160, 120, -160, 120, 1, 0x09},
    {"same size leaves no room", 320, 240, 320, 240, 1.0f, 1.0f, 5, -7, 0, 0, 0, 0x0F},
    {"one column more than the output", 321, 240, 320, 240, 1.0f, 1.0f, 3, 0, 0, 0, 1, 0x0F},
    {"half zoom scales first to 324 x 240", 640, 480, 320, 240, 0.5f, 0.5f, 0, 0, 0, 0, 1, 0x03},
    {"half zoom pans at most 2", 640, 480, 320, 240, 0.5f, 0.5f, 9, 4, 2, 0, 1, 0x07},
    {"double zoom crops 164 x 120 first", 320, 240, 320, 240, 2.0f, 2.0f, 100, -100, 78, -60, 1, 0x06},
    {"double zoom pans inside the limits", 320, 240, 320, 240, 2.0f, 2.0f, -20, 30, -20, 30, 1, 0x00},
    {"zoom 0.05 acts as 0.1", 640, 480, 320, 240, 0.05f, 0.05f, 3, 3, 0, 0, 0, 0x0F},
    {"zoom 12 acts as 10", 640, 480, 320, 240, 12.0f, 12.0f, 1000, -1000, 302, -228, 1, 0x06},
    {"quarter zoom: black border around 84 x 60", 320, 240, 320, 240, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0x0F},
    {"aligned crop wider than the camera", 318, 240, 320, 240, 1.012f, 1.012f, 7, 5, 0, 1, 1, 0x0D},
    {"only one axis overflows: scale first", 320, 240, 322, 240, 1.012f, 1.0f, -4, 2, -1, 0, 1, 0x0B},
    {"scale first with room across", 400, 300, 320, 400, 1.25f, 1.25f, 500, 9, 92, 0, 1, 0x07},
    {"1920 x 1080 to 1280 x 720 at 1.5", 1920, 1080, 1280, 720, 1.5f, 1.5f, 40, -25, 40, -25, 1, 0x00},
    {"640 x 480 to 1920 x 1080 at 2", 640, 480, 1920, 1080, 2.0f, 2.0f, 10, 10, 0, 0, 0, 0x0F},
    {"1280 x 720 to 320 x 240 at 0.5", 1280, 720, 320, 240, 0.5f, 0.5f, -400, 10, -318, 10, 1, 0x08},
    {"odd sizes crop first", 333, 217, 250, 190, 1.3f, 1.3f, 0, 0, 0, 0, 1, 0x00},
    {"odd sizes shrink", 333, 217, 401, 301, 0.8f, 0.8f, 0, 0, 0, 0, 0, 0x0F},
};

TEST(scale_image2Test, EdgeCasesGiveTheirFlagsPansAndPixels)
{
    for (const EdgeCase& c : kEdgeCases) {
        Picture camera = DistinctPicture(c.camW, c.camH);
        for (std::int32_t quality : {kLow, kHigh}) {
            const Frame expected =
                ExpectedFrame(camera, c.outW, c.outH, c.panXIn, c.panYIn, c.zoomX, c.zoomY, quality);
            for (Kernel kernel : SupportedKernels()) {
                SCOPED_TRACE(std::string(c.name) + (quality == kLow ? ", nearest, " : ", bilinear, ") +
                             KernelName(kernel));
                scale_image2 scaler;
                ASSERT_TRUE(scaler.SelectKernel(kernel));
                const Frame got = Scale(scaler, camera, c.outW, c.outH, c.panXIn, c.panYIn, c.zoomX, c.zoomY, quality);
                EXPECT_EQ(got.panX, c.panX);
                EXPECT_EQ(got.panY, c.panY);
                EXPECT_EQ(got.canPan, c.canPan);
                EXPECT_EQ(int(got.flags), int(c.flags));
                EXPECT_EQ(Difference(got.output, expected.output), "");
            }
        }
    }
}

TEST(scale_image2Test, UnityZoomCopiesTheCentreUnchanged)
{
    // Independent of the reference: the centre of a 640 x 480 camera, shifted by the pan.
    Picture camera = DistinctPicture(640, 480);
    scale_image2 scaler;
    const Frame got = Scale(scaler, camera, 320, 240, -30, 40, 1.0f, 1.0f, kHigh);
    for (std::int32_t y = 0; y < 240; y += 7) {
        for (std::int32_t x = 0; x < 320; x += 5) {
            ASSERT_EQ(std::memcmp(got.output.At(x, y), camera.At(160 - 30 + x, 120 + 40 + y), 3), 0) << x << "," << y;
        }
    }
}

TEST(scale_image2Test, QuarterZoomLeavesABlackBorder)
{
    Picture camera = DistinctPicture(320, 240);
    scale_image2 scaler;
    const Frame got = Scale(scaler, camera, 320, 240, 0, 0, 0.25f, 0.25f, kLow);
    // 84 x 60 centred: columns 118..201, rows 90..149.
    const std::uint8_t black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(got.output.At(117, 120), black, 3), 0);
    EXPECT_EQ(std::memcmp(got.output.At(202, 120), black, 3), 0);
    EXPECT_EQ(std::memcmp(got.output.At(160, 89), black, 3), 0);
    EXPECT_EQ(std::memcmp(got.output.At(160, 150), black, 3), 0);
    // Nearest at x 0 of the 84-wide picture is camera column 0.
    EXPECT_EQ(std::memcmp(got.output.At(118, 90), camera.At(0, 0), 3), 0);
}

TEST(scale_image2Test, ZoomOutsideItsRangeActsAsTheLimit)
{
    Picture camera = DistinctPicture(640, 480);
    for (std::int32_t quality : {kLow, kHigh}) {
        scale_image2 scaler;
        const Frame small = Scale(scaler, camera, 320, 240, 0, 0, 0.05f, 0.05f, quality);
        const Frame tenth = Scale(scaler, camera, 320, 240, 0, 0, 0.1f, 0.1f, quality);
        EXPECT_EQ(Difference(small.output, tenth.output), "");
        const Frame large = Scale(scaler, camera, 320, 240, 1000, 1000, 12.0f, 12.0f, quality);
        const Frame ten = Scale(scaler, camera, 320, 240, 1000, 1000, 10.0f, 10.0f, quality);
        EXPECT_EQ(Difference(large.output, ten.output), "");
        EXPECT_EQ(large.panX, ten.panX);
        EXPECT_EQ(large.flags, ten.flags);
    }
}

// Random camera and output sizes, zooms (crop first and scale first alike)
// and pans, each frame checked against the reference. `make` gives the
// scaler to use for a frame; `kernels` names what it runs, for the trace.
template <typename MakeScaler>
void ExpectReferenceAtRandom(std::uint32_t seed, int rounds, std::int32_t maxWidth, MakeScaler make)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> width(9, maxWidth);
    std::uniform_int_distribution<std::int32_t> height(5, 140);
    std::uniform_real_distribution<float> zoom(0.1f, 3.5f);
    std::uniform_int_distribution<std::int32_t> pan(-300, 300);
    for (int round = 0; round < rounds; ++round) {
        const std::int32_t camW = width(random);
        const std::int32_t camH = height(random);
        const std::int32_t outW = width(random);
        const std::int32_t outH = height(random);
        const float zoomX = zoom(random);
        const float zoomY = round % 3 == 0 ? zoom(random) : zoomX;
        const std::int32_t panX = pan(random);
        const std::int32_t panY = pan(random);
        const std::int32_t quality = round % 2;
        Picture camera = DistinctPicture(camW, camH);
        const Frame expected = ExpectedFrame(camera, outW, outH, panX, panY, zoomX, zoomY, quality);
        make([&](scale_image2& scaler) {
            std::ostringstream trace;
            trace << camW << "x" << camH << " -> " << outW << "x" << outH << " zoom " << zoomX << "/" << zoomY
                  << " pan " << panX << "/" << panY << " quality " << quality << " "
                  << KernelName(scaler.SelectedKernel());
            SCOPED_TRACE(trace.str());
            const Frame got = Scale(scaler, camera, outW, outH, panX, panY, zoomX, zoomY, quality);
            EXPECT_EQ(got.panX, expected.panX);
            EXPECT_EQ(got.panY, expected.panY);
            EXPECT_EQ(got.canPan, expected.canPan);
            EXPECT_EQ(int(got.flags), int(expected.flags));
            EXPECT_EQ(Difference(got.output, expected.output), "");
        });
    }
}

// Every kernel, so the SIMD loops and their hand-over to the plain loop are
// covered at many widths.
TEST(scale_image2Test, EveryKernelMatchesTheReferenceAtRandomSizes)
{
    ExpectReferenceAtRandom(20261218, 60, 260, [](const auto& check) {
        for (Kernel kernel : SupportedKernels()) {
            scale_image2 scaler;
            ASSERT_TRUE(scaler.SelectKernel(kernel));
            check(scaler);
        }
    });
}

// The kernel a scaler picks by itself, on wider pictures, and the one it
// picks when AVX2 is switched off: what the program runs on this processor
// and on one without AVX2.
TEST(scale_image2Test, TheChosenKernelMatchesTheReferenceWithAndWithoutAvx2)
{
    struct Avx2Off {
        Avx2Off() { scale_image2_kernels::AllowAvx2(false); }
        ~Avx2Off() { scale_image2_kernels::AllowAvx2(true); }
    };
    const auto chosen = [](const auto& check) {
        scale_image2 scaler;
        EXPECT_EQ(scaler.SelectedKernel(), scale_image2_kernels::Best());
        check(scaler);
    };
    ExpectReferenceAtRandom(777, 40, 520, chosen);
    {
        const Avx2Off off;
        EXPECT_FALSE(scale_image2_kernels::Supported(Kernel::Avx2));
        EXPECT_NE(scale_image2_kernels::Best(), Kernel::Avx2);
        scale_image2 scaler;
        EXPECT_FALSE(scaler.SelectKernel(Kernel::Avx2));
        ExpectReferenceAtRandom(778, 40, 520, chosen);
    }
}

// The SIMD loops hand only a few columns of a row to the plain loop; if they
// silently stopped running, the pictures alone would not show it. The cases
// take one window per group (enlarging) and two (shrinking by about 2).
TEST(scale_image2Test, TheSimdLoopsCoverAlmostEveryColumn)
{
    if (!scale_image2_kernels::Supported(Kernel::Ssse3)) {
        GTEST_SKIP() << "no SSSE3 on this processor";
    }
    struct Case {
        std::int32_t camW, camH, outW, outH;
        float zoom;
        std::int32_t scaledWidth;  // the width the tables are built for
    };
    const Case cases[] = {{1920, 1080, 1280, 720, 1.5f, 1280},
                          {640, 480, 1920, 1080, 2.0f, 1284},
                          {1280, 720, 320, 240, 0.5f, 320}};
    for (const Case& c : cases) {
        Picture camera = DistinctPicture(c.camW, c.camH);
        for (Kernel kernel : SupportedKernels()) {
            if (kernel == Kernel::Scalar) {
                continue;
            }
            for (std::int32_t quality : {kLow, kHigh}) {
                scale_image2 scaler;
                ASSERT_TRUE(scaler.SelectKernel(kernel));
                Scale(scaler, camera, c.outW, c.outH, 0, 0, c.zoom, c.zoom, quality);
                // Bilinear groups at the right edge read windows moved back
                // to end with the source row, so only a width's last partial
                // group is left to the plain loop.
                const std::int32_t least = quality == kHigh ? c.scaledWidth - c.scaledWidth % 4 : c.scaledWidth - 8;
                EXPECT_GE(scaler.FastColumns(), least)
                    << c.camW << "x" << c.camH << " zoom " << c.zoom << " quality " << quality;
                EXPECT_LE(scaler.FastColumns(), c.scaledWidth);
            }
        }
    }
}

// The nearest SIMD loops fill 16-byte chunks of the destination row from one
// or two source windows. These frames put the chunks' edges where they break
// most easily: a visible part that starts inside a chunk and ends at the
// scaled picture's right edge, a crop at the camera's right and top edges (the
// last bytes of the picture), rows shorter than a window, and a ratio at
// which only some chunks fit two windows and the rest go to the plain loop.
TEST(scale_image2Test, NearestChunksAtRowEndsAndPartlyUsableSpans)
{
    struct Case {
        const char* name;
        std::int32_t camW, camH, outW, outH;
        float zoom;
        std::int32_t panX, panY;
        bool mixed;  // some chunks, not all, are taken by the SIMD loops
    };
    const Case cases[] = {
        // 210 x 150 at 0.46: scaled first to 100 x 69 (ratio 2.1).
        {"ratio 2.1, whole row", 210, 150, 120, 90, 0.46f, 0, 0, true},
        {"ratio 2.1, right edge", 210, 150, 64, 90, 0.46f, 1000, 0, true},
        {"ratio 2.1, starts inside a chunk", 210, 150, 64, 90, 0.46f, 5, 0, true},
        {"enlarging, crop at the right and top edges", 333, 217, 250, 190, 2.3f, 1000, 1000, false},
        {"enlarging, crop at the left and bottom edges", 333, 217, 250, 190, 2.3f, -1000, -1000, false},
        {"enlarging, visible part ends at the right edge", 301, 77, 250, 190, 1.3f, 1000, 0, false},
        {"enlarging, visible part starts inside a chunk", 301, 77, 250, 190, 1.3f, -7, 0, false},
        {"source rows shorter than a window", 5, 40, 97, 60, 9.0f, 0, 0, false},
        {"shrinking a little, odd width", 250, 120, 203, 100, 0.9f, 11, 0, false},
    };
    for (const Case& c : cases) {
        Picture camera = DistinctPicture(c.camW, c.camH);
        const Frame expected = ExpectedFrame(camera, c.outW, c.outH, c.panX, c.panY, c.zoom, c.zoom, kLow);
        for (Kernel kernel : SupportedKernels()) {
            SCOPED_TRACE(std::string(c.name) + ", " + KernelName(kernel));
            scale_image2 scaler;
            ASSERT_TRUE(scaler.SelectKernel(kernel));
            const Frame got = Scale(scaler, camera, c.outW, c.outH, c.panX, c.panY, c.zoom, c.zoom, kLow);
            EXPECT_EQ(got.panX, expected.panX);
            EXPECT_EQ(got.panY, expected.panY);
            EXPECT_EQ(int(got.flags), int(expected.flags));
            EXPECT_EQ(Difference(got.output, expected.output), "");
            if (c.mixed && kernel != Kernel::Scalar) {
                EXPECT_GT(scaler.FastColumns(), 0);
                EXPECT_LT(scaler.FastColumns(), 96);  // what all 18 chunks of the 100 columns cover
            }
        }
    }
}

TEST(scale_image2Test, TablesAreBuiltOncePerSizesAndQuality)
{
    FailingScaleAllocator allocator;
    Picture camera = DistinctPicture(640, 480);
    scale_image2 scaler(allocator);

    Frame got = Scale(scaler, camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(scaler.TableBuilds(), 1u);
    const int requests = allocator.Requests();

    // The same sizes again: no rebuild and no allocation.
    for (int frame = 0; frame < 3; ++frame) {
        got = Scale(scaler, camera, 320, 240, 25, -10, 2.0f, 2.0f, kHigh);
    }
    EXPECT_EQ(scaler.TableBuilds(), 1u);
    EXPECT_EQ(allocator.Requests(), requests);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 320, 240, 25, -10, 2.0f, 2.0f, kHigh).output), "");

    // A smaller output rebuilds the tables in the storage it already has.
    got = Scale(scaler, camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(scaler.TableBuilds(), 2u);
    EXPECT_EQ(allocator.Requests(), requests);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh).output), "");

    // A different zoom changes the crop size and so the source size.
    got = Scale(scaler, camera, 160, 120, 0, 0, 1.5f, 1.5f, kHigh);
    EXPECT_EQ(scaler.TableBuilds(), 3u);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 160, 120, 0, 0, 1.5f, 1.5f, kHigh).output), "");

    // Quality changes with the sizes unchanged rebuild both ways.
    got = Scale(scaler, camera, 160, 120, 0, 0, 1.5f, 1.5f, kLow);
    EXPECT_EQ(scaler.TableBuilds(), 4u);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 160, 120, 0, 0, 1.5f, 1.5f, kLow).output), "");
    got = Scale(scaler, camera, 160, 120, 0, 0, 1.5f, 1.5f, kHigh);
    EXPECT_EQ(scaler.TableBuilds(), 5u);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 160, 120, 0, 0, 1.5f, 1.5f, kHigh).output), "");
    EXPECT_EQ(allocator.Requests(), requests);
}

TEST(scale_image2Test, BilinearAfterNearestDoesNotReuseItsTables)
{
    // Nearest tables leave the weights unfilled; filling the storage with a
    // pattern first makes a wrongly reused table show in the picture.
    class PatternAllocator final : public IScaleImage2Allocator {
    public:
        void* Allocate(std::size_t bytes) noexcept override
        {
            void* block = std::malloc(bytes);
            if (block != nullptr) {
                std::memset(block, 0x3C, bytes);
            }
            return block;
        }
        void Free(void* block) noexcept override { std::free(block); }
    } allocator;
    Picture camera = DistinctPicture(320, 240);
    scale_image2 scaler(allocator);
    Scale(scaler, camera, 320, 240, 0, 0, 2.0f, 2.0f, kLow);
    const Frame got = Scale(scaler, camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh).output), "");
}

TEST(scale_image2Test, RefusedTablesLeaveTheOutputUntouched)
{
    FailingScaleAllocator allocator;
    Picture camera = DistinctPicture(640, 480);
    scale_image2 scaler(allocator);
    // A small output first: the work buffer reaches the camera's size, the
    // tables only 160 x 120 entries.
    Scale(scaler, camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh);
    const std::uint32_t builds = scaler.TableBuilds();

    allocator.RefuseAll(true);
    const Frame refused = Scale(scaler, camera, 320, 240, 500, 0, 2.0f, 2.0f, kHigh);
    EXPECT_GT(allocator.Refusals(), 0);
    EXPECT_TRUE(Untouched(refused.output));
    EXPECT_EQ(scaler.TableBuilds(), builds);
    // The pan is still clamped and the flags returned: only the picture is missing.
    EXPECT_EQ(refused.panX, 238);
    EXPECT_EQ(refused.canPan, 1);
    EXPECT_EQ(int(refused.flags), 0x04);

    // The old tables survive the refusal and serve their sizes again.
    Frame got = Scale(scaler, camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(scaler.TableBuilds(), builds);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh).output), "");

    allocator.AllowAll();
    got = Scale(scaler, camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh).output), "");
}

TEST(scale_image2Test, RefusedWorkBufferForScaleFirstWritesNothing)
{
    FailingScaleAllocator allocator;
    Picture camera = DistinctPicture(320, 240);
    scale_image2 scaler(allocator);
    // The first buffer is 322 x 240 x 3 bytes; scaling first needs 324 x 240 x 3.
    allocator.RefuseAbove(322 * 240 * 3);
    const Frame refused = Scale(scaler, camera, 322, 240, -4, 2, 1.012f, 1.0f, kHigh);
    EXPECT_GT(allocator.Refusals(), 0);
    EXPECT_TRUE(Untouched(refused.output));
    EXPECT_EQ(refused.panX, -4);
    EXPECT_EQ(refused.panY, 2);
    EXPECT_EQ(refused.canPan, kUntouchedCanPan);
    EXPECT_EQ(refused.flags, kUntouchedFlags);

    allocator.AllowAll();
    const Frame got = Scale(scaler, camera, 322, 240, -4, 2, 1.012f, 1.0f, kHigh);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 322, 240, -4, 2, 1.012f, 1.0f, kHigh).output), "");
}

TEST(scale_image2Test, WithoutAWorkBufferThePictureIsPlacedUnscaled)
{
    FailingScaleAllocator allocator;
    allocator.RefuseAll(true);
    Picture camera = DistinctPicture(640, 480);
    scale_image2 scaler(allocator);
    const Frame got = Scale(scaler, camera, 320, 240, 0, 0, 2.0f, 2.0f, kHigh);
    EXPECT_EQ(Difference(got.output, ExpectedFrame(camera, 320, 240, 0, 0, 1.0f, 1.0f, kHigh).output), "");
    EXPECT_EQ(got.canPan, 1);
    EXPECT_EQ(int(got.flags), 0x00);
}

TEST(scale_image2Test, EmptyPicturesWriteNothing)
{
    Picture camera = DistinctPicture(64, 48);
    scale_image2 scaler;
    Frame f;
    f.output = Picture(32, 24, kUntouched);
    f.panX = kUntouchedPan;
    f.flags = kUntouchedFlags;
    for (const auto& [camW, outH] : {std::pair{0, 24}, std::pair{64, -1}}) {
        std::uint8_t* buffers[2] = {camera.data(), f.output.data()};
        const std::int32_t widths[2] = {camW, 32};
        const std::int32_t heights[2] = {48, outH};
        scaler.ScaleFrame(buffers, widths, heights, f.panX, f.panY, f.canPan, 2.0f, 2.0f, f.flags, kHigh);
        EXPECT_TRUE(Untouched(f.output));
        EXPECT_EQ(f.panX, kUntouchedPan);
        EXPECT_EQ(f.flags, kUntouchedFlags);
    }
}

TEST(scale_image2Test, EverythingAllocatedIsGivenBack)
{
    FailingScaleAllocator allocator;
    Picture camera = DistinctPicture(200, 150);
    {
        scale_image2 scaler(allocator);
        Scale(scaler, camera, 160, 120, 0, 0, 2.0f, 2.0f, kHigh);
        Scale(scaler, camera, 400, 300, 0, 0, 1.5f, 1.5f, kLow);
        Scale(scaler, camera, 320, 240, 0, 0, 0.5f, 0.5f, kHigh);
        EXPECT_GT(allocator.Live(), 0);
    }
    EXPECT_EQ(allocator.Live(), 0);
}

}  // namespace
