// Auto-framing on the digital window: the crop becomes a zoom factor and pan
// offsets that the real scaler turns into the picture (both layouts, both of
// the scaler's roads), and the per-frame driver follows the fake detector's
// face, pauses after a manual move and gives the user's framing back when
// switched off.
#include "framing/AutoFraming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "framing/DeviceFramingStepper.h"
#include "framing/DigitalCrop.h"
#include "framing/FakeFaceDetector.h"
#include "zoom/scale_image2.h"

namespace test {
namespace {

using platform::FramePixels;

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;

// A camera frame, mid grey, with a white square of `size` pixels centred at
// (x, y) counted from the top.
std::vector<std::uint8_t> FrameWithSquare(FramePixels pixels, int x, int y, int size) {
    const std::size_t bpp = platform::FrameBytesPerPixel(pixels);
    std::vector<std::uint8_t> frame(kCameraWidth * kCameraHeight * bpp, 100);
    if (pixels == FramePixels::Yuy2TopDown)
        for (std::size_t i = 1; i < frame.size(); i += 2) frame[i] = platform::kYuy2NeutralChroma;
    for (int row = y - size / 2; row < y + size / 2; ++row) {
        const int memoryRow = pixels == FramePixels::Yuy2TopDown ? row : kCameraHeight - 1 - row;
        for (int column = x - size / 2; column < x + size / 2; ++column) {
            std::uint8_t* p = frame.data() + (static_cast<std::size_t>(memoryRow) * kCameraWidth + column) * bpp;
            if (pixels == FramePixels::Yuy2TopDown) p[0] = 235;
            else p[0] = p[1] = p[2] = 255;
        }
    }
    return frame;
}

// The centre and height of the white square in an output picture, rows from the top.
bool FindSquare(const std::vector<std::uint8_t>& out, int width, int height, FramePixels pixels, float& cx,
                float& cy, float& rows) {
    const std::size_t bpp = platform::FrameBytesPerPixel(pixels);
    double sx = 0, sy = 0;
    int n = 0, top = height, bottom = -1;
    for (int row = 0; row < height; ++row) {
        const int memoryRow = pixels == FramePixels::Yuy2TopDown ? row : height - 1 - row;
        for (int column = 0; column < width; ++column) {
            if (out[(static_cast<std::size_t>(memoryRow) * width + column) * bpp] > 200) {
                sx += column, sy += row, ++n;
                top = std::min(top, row), bottom = std::max(bottom, row);
            }
        }
    }
    if (n == 0) return false;
    cx = static_cast<float>(sx / n) + 0.5f, cy = static_cast<float>(sy / n) + 0.5f;
    rows = static_cast<float>(bottom - top + 1);
    return true;
}

struct CropCase {
    const char* name;
    FramePixels pixels;
    int outputWidth, outputHeight;
    CropWindow crop;
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class CropThroughTheScaler : public testing::TestWithParam<CropCase> {};

TEST_P(CropThroughTheScaler, TheCropsCentreLandsInTheOutputsCentreAtItsSize) {
    const CropCase& c = GetParam();
    const FrameSizes sizes{kCameraWidth, kCameraHeight, c.outputWidth, c.outputHeight};
    const int square = 20;
    std::vector<std::uint8_t> camera =
        FrameWithSquare(c.pixels, static_cast<int>(c.crop.centreX), static_cast<int>(c.crop.centreY), square);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.outputWidth) * c.outputHeight *
                                  platform::FrameBytesPerPixel(c.pixels));
    const DigitalView view = CropToView(c.crop, sizes);
    std::uint8_t* buffers[2] = {camera.data(), out.data()};
    const std::int32_t widths[2] = {kCameraWidth, c.outputWidth};
    const std::int32_t heights[2] = {kCameraHeight, c.outputHeight};
    std::int32_t panX = view.panX, panY = view.panY, canPan = 0;
    std::uint8_t edges = 0;
    scale_image2 scaler;
    scaler.ScaleFrame(buffers, widths, heights, panX, panY, canPan, view.zoom, view.zoom, edges, 0, c.pixels);
    EXPECT_EQ(panX, view.panX) << "the crop lies inside the frame, so the scaler clamps nothing";
    EXPECT_EQ(panY, view.panY);
    float cx = 0, cy = 0, rows = 0;
    ASSERT_TRUE(FindSquare(out, c.outputWidth, c.outputHeight, c.pixels, cx, cy, rows));
    EXPECT_NEAR(cx, c.outputWidth / 2.0f, 3.0f);
    EXPECT_NEAR(cy, c.outputHeight / 2.0f, 3.0f);
    EXPECT_NEAR(rows, square * c.outputHeight / c.crop.height, 3.0f);

    const CropWindow back = ViewToCrop(view, sizes);
    EXPECT_NEAR(back.centreX, c.crop.centreX, 1.0f);
    EXPECT_NEAR(back.centreY, c.crop.centreY, 1.0f);
    EXPECT_NEAR(back.height, c.crop.height, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    DigitalCrop, CropThroughTheScaler,
    testing::Values(CropCase{"BgrCropFirst", FramePixels::Bgr24BottomUp, 320, 240, {200, 150, 160}},
                    CropCase{"BgrLargeCropFirst", FramePixels::Bgr24BottomUp, 640, 480, {380, 280, 360}},
                    CropCase{"BgrScaleFirstWholeWidth", FramePixels::Bgr24BottomUp, 320, 200, {320, 220, 400}},
                    CropCase{"BgrSmallOutputCropFirst", FramePixels::Bgr24BottomUp, 320, 240, {450, 330, 200}},
                    CropCase{"Yuy2CropFirst", FramePixels::Yuy2TopDown, 320, 240, {200, 150, 160}},
                    CropCase{"Yuy2ScaleFirstWholeWidth", FramePixels::Yuy2TopDown, 320, 200, {320, 220, 400}}),
    [](const testing::TestParamInfo<CropCase>& info) { return info.param.name; });

class AutoFramingDriver : public testing::Test {
protected:
    AutoFramingDriver() : framing([this] { return now.load(); }) {
        framing.SetDetectorFactory([this](std::string&) {
            auto fake = std::make_unique<FakeFaceDetector>();
            detector = fake.get();
            return std::unique_ptr<IFaceDetector>(std::move(fake));
        });
    }
    ~AutoFramingDriver() override { framing.SetEnabled(false); }

    // One frame, then, when a copy went to the detector, its result: the
    // test runs far faster than the frames it pretends to deliver.
    bool Frame(DigitalView& view) {
        now += 33;
        const std::uint64_t before = framing.DetectorThread() ? framing.DetectorThread()->Detections() : 0;
        const bool drove = framing.OnFrame({camera.data(), kCameraWidth, kCameraHeight, 640, 480,
                                            FramePixels::Bgr24BottomUp},
                                           view);
        Settle(before);
        return drove;
    }

    // When a copy went to the detector, waits for its result and for the
    // thread to go idle again.
    void Settle(std::uint64_t before) {
        FaceDetectorThread* thread = framing.DetectorThread();
        if (!thread || thread->IsIdle()) return;
        EXPECT_TRUE(thread->WaitForDetectionAfter(before, std::chrono::seconds(10)));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!thread->IsIdle() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    }

    std::atomic<std::uint32_t> now{5000};
    std::vector<std::uint8_t> camera = std::vector<std::uint8_t>(kCameraWidth * kCameraHeight * 3, 90);
    FakeFaceDetector* detector = nullptr;
    AutoFraming framing;
};

TEST_F(AutoFramingDriver, OffItLeavesTheWindowAlone) {
    DigitalView view{1.5f, 10, -4};
    EXPECT_FALSE(Frame(view));
    EXPECT_FLOAT_EQ(view.zoom, 1.5f);
    EXPECT_EQ(view.panX, 10);
}

TEST_F(AutoFramingDriver, FollowsTheFacePausesForAManualMoveAndGivesTheUsersFramingBack) {
    ASSERT_TRUE(framing.SetEnabled(true));
    ASSERT_NE(detector, nullptr);
    // A face of 80 camera pixels at (200, 160): 40 pixels in the half-size copy.
    detector->SetFaces({{80, 60, 40, 40}});
    DigitalView view{1.0f, 0, 0};
    for (int f = 0; f < 240; ++f) ASSERT_TRUE(Frame(view));
    const FrameSizes sizes{kCameraWidth, kCameraHeight, 640, 480};
    const CropWindow crop = ViewToCrop(view, sizes);
    EXPECT_NEAR(crop.centreX, 200, 0.1f * crop.height);
    EXPECT_GT(view.zoom, 1.5f) << "zoomed in on the face";
    EXPECT_LT(crop.centreY - crop.height / 2, 160 - 40) << "the face's top inside the crop";

    // A manual move: the framing leaves the window to the user for the pause.
    framing.PauseAfterManualMove();
    DigitalView manual{2.0f, -100, 50};
    for (std::uint32_t t = 0; t + 33 < kManualPauseMs; t += 33) ASSERT_FALSE(Frame(manual));
    EXPECT_FLOAT_EQ(manual.zoom, 2.0f);
    // Then it starts again from the user's move: still within the dead band
    // of that, it stays put on the first frames.
    detector->SetFaces({});
    DigitalView resumed = manual;
    for (int f = 0; f < 30; ++f) ASSERT_TRUE(Frame(resumed));
    EXPECT_NEAR(resumed.zoom, 2.0f, 0.01f);
    EXPECT_NEAR(resumed.panX, -100, 1);

    // Off: the next frame gets the user's framing (the manual one) back, once.
    framing.SetEnabled(false);
    DigitalView off{1.1f, 3, 3};
    EXPECT_TRUE(Frame(off));
    EXPECT_FLOAT_EQ(off.zoom, 2.0f);
    EXPECT_EQ(off.panX, -100);
    EXPECT_EQ(off.panY, 50);
    DigitalView later = off;
    EXPECT_FALSE(Frame(later));
}

TEST_F(AutoFramingDriver, WithADeviceItLeavesTheWindowAloneAndWishesTowardTheFace) {
    ASSERT_TRUE(framing.SetEnabled(true));
    // A face of 80 camera pixels at (520, 140): right of the centre and high.
    detector->SetFaces({{240, 50, 40, 40}});
    const FramingFrame frame{camera.data(), kCameraWidth, kCameraHeight, 640, 480, FramePixels::Bgr24BottomUp};
    for (int f = 0; f < 60; ++f) {
        now += 33;
        const std::uint64_t before = framing.DetectorThread()->Detections();
        framing.OnDeviceFrame(frame);
        Settle(before);
    }
    const DeviceOffsets wish = framing.DeviceWish();
    EXPECT_TRUE(wish.following);
    EXPECT_GT(wish.dx, kDeviceDeadBand) << "look to the right";
    EXPECT_LT(wish.dy, 0.0f) << "and up";
    EXPECT_LT(wish.size, kDeviceZoomInBelow) << "and closer";

    framing.PauseAfterManualMove();
    framing.OnDeviceFrame(frame);
    EXPECT_FALSE(framing.DeviceWish().following) << "a manual move pauses the device steps too";
}

TEST_F(AutoFramingDriver, WithoutADetectorItCannotBeSwitchedOn) {
    AutoFraming bare;
    std::string error;
    bare.SetDetectorFactory([](std::string& reason) {
        reason = "cannot load the face cascade /x.xml";
        return std::unique_ptr<IFaceDetector>();
    });
    EXPECT_FALSE(bare.SetEnabled(true, &error));
    EXPECT_EQ(error, "cannot load the face cascade /x.xml");
    EXPECT_FALSE(bare.IsEnabled());
}

}  // namespace
}  // namespace test
