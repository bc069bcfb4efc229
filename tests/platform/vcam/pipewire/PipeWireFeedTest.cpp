// The feed against a fake daemon: what it publishes, one conversion a frame
// into the negotiated format whatever the number of readers, frames that keep
// coming while the camera pauses, and a daemon that is missing, goes away
// and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/FakePipeWireSystem.h"
#include "platform/testing/ManualClock.h"
#include "platform/vcam/pipewire/PipeWireFeed.h"
#include "support/TempDir.h"

using namespace platform::vcam;
using namespace platform::testing;

namespace {

constexpr int kLimitMs = 10000;
constexpr int kWidth = 64, kHeight = 48;

std::vector<std::uint8_t> Pattern(int seed) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

class PipeWireFeedTest : public ::testing::Test {
protected:
    // The feed's repeats and its retries to publish come when the test moves
    // the clock; it outlives every feed of the test.
    ManualClock m_clock;

    std::unique_ptr<PipeWireFeed> Start() {
        PipeWireFeedOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.frameInterval = 333333;
        options.readers = [this](std::uint32_t n) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_readerCounts.push_back(n);
        };
        options.notice = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notices.push_back(text);
        };
        options.published = [this](bool published) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_publishedCalls.push_back(published);
        };
        return std::make_unique<PipeWireFeed>(m_system, std::move(options));
    }
    int NoticesWith(const std::string& part) {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count_if(m_notices.begin(), m_notices.end(), [&](const std::string& text) {
            return text.find(part) != std::string::npos;
        }));
    }
    std::uint32_t LastReaderCount() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_readerCounts.empty() ? 0 : m_readerCounts.back();
    }
    // Delivers `picture` until `done`, as a camera would keep doing.
    template <typename Pred>
    bool DeliverUntil(PipeWireFeed& feed, const std::vector<std::uint8_t>& picture, Pred done) {
        return test::WaitUntil([&] {
            feed.Deliver(picture.data(), kWidth, kHeight);
            return done();
        }, kLimitMs);
    }

    // Moves the clock on a retry at a time until the feed tried to publish `count` times.
    bool Retried(std::size_t count) {
        return m_clock.StepUntil(std::chrono::milliseconds(kPipeWireRetryIntervalMs),
                                 [&] { return static_cast<std::size_t>(m_system->PublishAttempts()); }, count);
    }

    std::shared_ptr<FakePipeWireSystem> m_system = std::make_shared<FakePipeWireSystem>();
    std::mutex m_lock;
    std::vector<std::string> m_notices;
    std::vector<std::uint32_t> m_readerCounts;
    std::vector<bool> m_publishedCalls;
};

TEST_F(PipeWireFeedTest, PublishesACameraNodeWithEveryFormatAtTheOutputSize) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    const std::vector<PipeWireNodeSpec> specs = m_system->Specs();
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].name, "vistrelo");
    EXPECT_EQ(specs[0].description, "Vistrelo");
    EXPECT_EQ(specs[0].maxReaders, 7);
    EXPECT_EQ(specs[0].rate.num, 30u);
    EXPECT_EQ(specs[0].rate.denom, 1u);
    ASSERT_EQ(specs[0].offers.size(), 3u);
    for (const PipeWireFrameLayout& offer : specs[0].offers) {
        EXPECT_EQ(offer.width, kWidth);
        EXPECT_EQ(offer.height, kHeight);
    }
    EXPECT_TRUE(test::WaitUntil([&] { return feed->Published() && NoticesWith("is published") == 1; }, kLimitMs));
    EXPECT_FALSE(feed->Deliver(Pattern(0).data(), kWidth + 2, kHeight)) << "a picture of another size was taken";
}

TEST_F(PipeWireFeedTest, ConvertsEachFrameOnceForTheNegotiatedFormatHoweverManyRead) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    // Published but not negotiated: nothing is converted for nobody.
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(0), [&] { return feed->Counts().publishes == 1; }));
    EXPECT_EQ(feed->Counts().conversions, 0u);

    int seed = 0;
    for (const PipeWireFormat format : {PipeWireFormat::I420, PipeWireFormat::Bgrx, PipeWireFormat::Yuy2}) {
        SCOPED_TRACE(PipeWireFormatName(format));
        ASSERT_TRUE(m_system->Negotiate(format, 7));
        const std::vector<std::uint8_t> picture = Pattern(++seed);
        std::vector<std::uint8_t> want(PipeWireLayout(format, kWidth, kHeight).bytes);
        PipeWireConverter(format, platform::FramePixels::Bgr24BottomUp, kWidth, kHeight)
            .Convert(picture.data(), want.data());
        // Frames of the previous format or picture may still be under way; wait for this one.
        ASSERT_TRUE(DeliverUntil(*feed, picture, [&] {
            const std::vector<SentFrame> frames = m_system->Frames();
            return !frames.empty() && frames.back().format == format && frames.back().bytes == want &&
                   LastReaderCount() == 7;
        }));
        EXPECT_GT(m_system->Frames().back().ptsNs, 0);
    }
    const PipeWireFeedCounts counts = feed->Counts();
    EXPECT_EQ(counts.conversions, counts.framesSent - counts.repeats) << "seven readers must not cost seven conversions";
    EXPECT_EQ(static_cast<std::size_t>(counts.framesSent), m_system->Frames().size());
}

TEST_F(PipeWireFeedTest, EachReaderTurnedAwayIsToldOnce) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    ASSERT_TRUE(m_system->Negotiate(PipeWireFormat::Yuy2, 7));
    ASSERT_TRUE(m_system->Refuse());
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(1), [&] { return NoticesWith("turned away") == 1; }));
    ASSERT_TRUE(m_system->Refuse());
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(2), [&] { return NoticesWith("turned away") == 2; }));
    EXPECT_EQ(NoticesWith("turned away from the PipeWire camera: 7 read it already"), 2);
    EXPECT_EQ(LastReaderCount(), 7u);
}

TEST_F(PipeWireFeedTest, TheLastPictureGoesOutAgainWhileTheCameraPauses) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    ASSERT_TRUE(m_system->Negotiate(PipeWireFormat::Bgrx, 1));
    const std::vector<std::uint8_t> picture = Pattern(3);
    ASSERT_TRUE(DeliverUntil(*feed, picture, [&] { return feed->Counts().framesSent >= 1; }));
    const std::uint64_t converted = feed->Counts().conversions;
    ASSERT_TRUE(m_clock.StepUntil(std::chrono::milliseconds(kPipeWireRepeatIntervalMs),
                                  [&] { return static_cast<std::size_t>(feed->Counts().repeats); }, 2));
    const std::vector<SentFrame> frames = m_system->Frames();
    EXPECT_EQ(frames.back().bytes, frames.front().bytes);
    EXPECT_GT(frames.back().ptsNs, frames.front().ptsNs);
    EXPECT_EQ(feed->Counts().conversions, converted) << "a repeat is the frame sent, not a new conversion";
}

TEST_F(PipeWireFeedTest, AFrameWithoutAFreeBufferIsDroppedAndTheNextOneGoes) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    ASSERT_TRUE(m_system->Negotiate(PipeWireFormat::Yuy2, 2));
    m_system->SetNoFreeBuffer(true);
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(1), [&] { return LastReaderCount() == 2; }));
    EXPECT_EQ(m_system->Frames().size(), 0u);
    m_system->SetNoFreeBuffer(false);
    EXPECT_TRUE(DeliverUntil(*feed, Pattern(2), [&] { return m_system->Frames().size() >= 3; }));
}

TEST_F(PipeWireFeedTest, WithoutADaemonItSaysSoOnceAndPublishesWhenOneComes) {
    m_system->SetAvailable(false);
    auto feed = Start();
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(1), [&] { return m_system->PublishAttempts() >= 1; }));
    ASSERT_TRUE(Retried(3));
    EXPECT_FALSE(feed->Published());
    EXPECT_EQ(NoticesWith("is not published (cannot reach the PipeWire daemon"), 1);
    m_system->SetAvailable(true);
    m_clock.AdvanceMs(kPipeWireRetryIntervalMs);
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(1), [&] { return feed->Published(); }));
    EXPECT_TRUE(test::WaitUntil([&] { return NoticesWith("is published again") == 1; }, kLimitMs));
    EXPECT_EQ(NoticesWith("is not published"), 1);
}

TEST_F(PipeWireFeedTest, ADaemonThatGoesAwayIsToldOnceAndTheNodeComesBackWithIt) {
    auto feed = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->Published(); }, kLimitMs));
    ASSERT_TRUE(m_system->Negotiate(PipeWireFormat::I420, 3));
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(1), [&] { return LastReaderCount() == 3; }));

    m_system->SetAvailable(false);
    ASSERT_TRUE(m_system->Disconnect("the PipeWire daemon went away"));
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(2), [&] { return NoticesWith("is gone") == 1; }));
    ASSERT_TRUE(Retried(3));
    EXPECT_EQ(LastReaderCount(), 0u);
    EXPECT_FALSE(feed->Published());
    EXPECT_EQ(NoticesWith("is gone (the PipeWire daemon went away)"), 1);
    EXPECT_EQ(NoticesWith("is not published"), 0) << "the loss was told already";

    m_system->SetAvailable(true);
    m_clock.AdvanceMs(kPipeWireRetryIntervalMs);
    ASSERT_TRUE(DeliverUntil(*feed, Pattern(3), [&] { return feed->Published(); }));
    EXPECT_EQ(feed->Counts().publishes, 2u);
    ASSERT_TRUE(m_system->Negotiate(PipeWireFormat::Yuy2, 1));
    EXPECT_TRUE(DeliverUntil(*feed, Pattern(4), [&] {
        const std::vector<SentFrame> frames = m_system->Frames();
        return !frames.empty() && frames.back().format == PipeWireFormat::Yuy2;
    }));
    EXPECT_EQ(NoticesWith("is published again"), 1);
    feed.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    EXPECT_EQ(m_publishedCalls, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
