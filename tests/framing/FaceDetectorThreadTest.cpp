// The detector thread beside the frame path: it takes a copy only while
// idle, never makes the frame path wait, maps the faces back to camera
// pixels, rests after each run to keep within its share of the processor,
// and ends in Stop.
#include "framing/FaceDetectorThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framing/FakeFaceDetector.h"

namespace test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr auto kGenerous = std::chrono::seconds(10);

class DetectorThread : public testing::Test {
protected:
    DetectorThread() {
        auto fake = std::make_unique<FakeFaceDetector>();
        detector = fake.get();
        thread = std::make_unique<FaceDetectorThread>(std::move(fake), [this] { return now.load(); });
    }

    bool Offer() { return thread->TryOffer(frame.data(), kWidth, kHeight, platform::FramePixels::Bgr24BottomUp); }

    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWidth * kHeight * 3, 90);
    std::atomic<std::uint32_t> now{1000};
    FakeFaceDetector* detector = nullptr;
    std::unique_ptr<FaceDetectorThread> thread;
};

TEST_F(DetectorThread, FacesComeBackInCameraPixelsFromAHalfSizeGreyCopy) {
    detector->SetFaces({{10, 20, 40, 40}});
    thread->Start();
    ASSERT_TRUE(Offer());
    ASSERT_TRUE(thread->WaitForDetectionAfter(0, kGenerous));
    FaceDetection result;
    ASSERT_TRUE(thread->TakeResult(result));
    EXPECT_EQ(result.sequence, 1u);
    EXPECT_EQ(result.frameWidth, kWidth);
    EXPECT_EQ(result.frameHeight, kHeight);
    ASSERT_EQ(result.faces.size(), 1u);
    EXPECT_FLOAT_EQ(result.faces[0].x, 20);
    EXPECT_FLOAT_EQ(result.faces[0].y, 40);
    EXPECT_FLOAT_EQ(result.faces[0].height, 80);
    const auto seen = detector->SeenPictures();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].width, 320);
    EXPECT_EQ(seen[0].height, 240);
    EXPECT_FALSE(thread->TakeResult(result)) << "a detection is taken once";
}

TEST_F(DetectorThread, WhileTheDetectorWorksTheFramePathIsTurnedAwayAtOnce) {
    detector->Hold(true);
    thread->Start();
    ASSERT_TRUE(Offer());
    ASSERT_TRUE(detector->WaitEntered(1));
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(Offer());
    FaceDetection result;
    EXPECT_FALSE(thread->TakeResult(result)) << "nothing found yet";
    // Far below any frame interval: the offers did not wait for the held detector.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    detector->Hold(false);
    ASSERT_TRUE(thread->WaitForDetectionAfter(0, kGenerous));
    EXPECT_TRUE(thread->TakeResult(result));
}

TEST_F(DetectorThread, AfterARunItRestsInProportionToTheTimeItTook) {
    detector->Hold(true);
    thread->Start();
    ASSERT_TRUE(Offer());
    ASSERT_TRUE(detector->WaitEntered(1));
    // Keep the fake busy for a measurable while, so the rest is not zero.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    detector->Hold(false);
    ASSERT_TRUE(thread->WaitForDetectionAfter(0, kGenerous));
    const double spentMs = std::chrono::duration<double, std::milli>(thread->DetectTime()).count();
    const auto rest = static_cast<std::uint32_t>(spentMs * (1 / kDetectorProcessorShare - 1));
    ASSERT_GT(rest, 100u);
    // The rest begins as the thread goes idle, just after the result.
    const auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (!thread->IsIdle() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_TRUE(thread->IsIdle());
    EXPECT_FALSE(Offer()) << "refused during the rest";
    now += rest / 2;
    EXPECT_FALSE(Offer()) << "still resting half way";
    now += rest + 1;
    EXPECT_TRUE(Offer()) << "accepted once the rest is over";
    ASSERT_TRUE(thread->WaitForDetectionAfter(1, kGenerous));
    EXPECT_EQ(thread->Detections(), 2u);
}

TEST_F(DetectorThread, StopEndsTheThreadAndLaterOffersAreRefused) {
    thread->Start();
    ASSERT_TRUE(Offer());
    ASSERT_TRUE(thread->WaitForDetectionAfter(0, kGenerous));
    thread->Stop();
    EXPECT_FALSE(Offer());
    thread->Stop();  // twice is harmless
}

TEST_F(DetectorThread, NoThreadNoOffer) { EXPECT_FALSE(Offer()); }

}  // namespace
}  // namespace test
