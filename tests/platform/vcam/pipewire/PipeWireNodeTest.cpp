// The camera node against real PipeWire: a private bus, daemon and
// WirePlumber for each test, and GStreamer's pipewiresrc as the readers.
// Seven readers at once get every frame; readers asking for what the node
// does not offer fail without stopping the others; the daemon restarting or
// missing.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcam/pipewire/PipeWireConverter.h"
#include "platform/vcam/pipewire/PipeWireFeed.h"
#include "platform/vcam/pipewire/PipeWireSystem.h"
#include "support/PipeWireSession.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

using namespace platform::vcam;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr int kFrameMs = 33;         // the simulated camera's pace: 30 frames a second
constexpr int kLimitMs = 30000;      // generous: CI machines may be busy
constexpr int kSeeds = 251;          // patterns told apart by their first byte

std::vector<std::uint8_t> Pattern(int seed) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % kSeeds);
    return bytes;
}

// Every pattern as BGRx, keyed by its frame's first byte.
std::map<std::uint8_t, std::vector<std::uint8_t>> BgrxPatterns() {
    std::map<std::uint8_t, std::vector<std::uint8_t>> frames;
    PipeWireConverter converter(PipeWireFormat::Bgrx, platform::FramePixels::Bgr24BottomUp, kWidth, kHeight);
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::vector<std::uint8_t> frame(converter.Layout().bytes);
        converter.Convert(Pattern(seed).data(), frame.data());
        frames[frame[0]] = std::move(frame);
    }
    return frames;
}

// A camera that keeps delivering a new pattern every kFrameMs.
class PacedCamera {
public:
    explicit PacedCamera(PipeWireFeed& feed) : m_thread([this, &feed] {
        int seed = 0;
        while (!m_stop) {
            const std::vector<std::uint8_t> picture = Pattern(seed++ % kSeeds);
            feed.Deliver(picture.data(), kWidth, kHeight);
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));  // the camera's frame clock
        }
    }) {}
    ~PacedCamera() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class PipeWireNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PipeWireSession::Installed()) GTEST_SKIP() << "pipewire, wireplumber or gstreamer is missing";
        m_session = std::make_unique<test::PipeWireSession>();
        ASSERT_TRUE(m_session->Start()) << m_session->Problem();
    }
    std::unique_ptr<PipeWireFeed> StartFeed() {
        PipeWireFeedOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.frameInterval = 333333;
        options.notice = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notices.push_back(text);
        };
        return std::make_unique<PipeWireFeed>(CurrentPipeWireSystem(), std::move(options));
    }
    int NoticesWith(const std::string& part) {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const std::string& text : m_notices) n += text.find(part) != std::string::npos;
        return n;
    }
    // A reader of `frames` buffers through `caps`, written to `out` when given.
    static std::unique_ptr<test::ProgramProcess> Reader(int frames, const std::string& caps,
                                                        const std::string& out = "") {
        std::vector<std::string> argv = {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=vistrelo",
                                         "num-buffers=" + std::to_string(frames), "!", caps, "!"};
        if (out.empty()) {
            argv.insert(argv.end(), {"fakesink", "sync=false"});
        } else {
            argv.insert(argv.end(), {"filesink", "location=" + out});
        }
        return std::make_unique<test::ProgramProcess>(argv);
    }

    std::unique_ptr<test::PipeWireSession> m_session;
    test::TempDir m_dir{"pipewire-node"};
    std::mutex m_lock;
    std::vector<std::string> m_notices;
};

TEST_F(PipeWireNodeTest, SevenReadersAtOnceEachGetTheCamerasFrames) {
    constexpr int kReaders = 7, kFrames = 120;  // four seconds: long enough for an eighth to come
    auto feed = StartFeed();
    PacedCamera camera(*feed);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Published(); }, kLimitMs));
    // One after the other, each once the node counts the one before: clients
    // connecting to the daemon at the same instant now and then leave one
    // unable to start.
    std::vector<std::unique_ptr<test::ProgramProcess>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Reader(kFrames, "video/x-raw,format=BGRx,width=160,height=120",
                                 m_dir.str() + "/reader" + std::to_string(i)));
        EXPECT_TRUE(test::WaitUntil([&] { return feed->Readers() >= static_cast<std::uint32_t>(i + 1); }, kLimitMs))
            << feed->Readers();
    }
    // An eighth is turned away (its link is taken, so it waits without a picture) and the seven read on.
    auto eighth = Reader(1, "video/x-raw");
    EXPECT_TRUE(test::WaitUntil([&] { return NoticesWith("turned away") == 1; }, kLimitMs));
    EXPECT_EQ(feed->Readers(), static_cast<std::uint32_t>(kReaders));

    const auto patterns = BgrxPatterns();
    const std::size_t frameBytes = PipeWireLayout(PipeWireFormat::Bgrx, kWidth, kHeight).bytes;
    for (int i = 0; i < kReaders; ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        ASSERT_EQ(readers[i]->WaitExit(kLimitMs), 0) << readers[i]->Output();
        const std::string bytes = test::ReadFile(m_dir.str() + "/reader" + std::to_string(i));
        ASSERT_EQ(bytes.size(), frameBytes * kFrames);
        // Each frame is one of the camera's pictures, whole, and they move on.
        int distinct = 0, previous = -1;
        for (int f = 0; f < kFrames; ++f) {
            const auto* frame = reinterpret_cast<const std::uint8_t*>(bytes.data()) + frameBytes * f;
            const auto found = patterns.find(frame[0]);
            ASSERT_NE(found, patterns.end()) << "frame " << f << " is no picture of the camera";
            ASSERT_TRUE(std::equal(found->second.begin(), found->second.end(), frame)) << "frame " << f;
            distinct += found->first != previous;
            previous = found->first;
        }
        EXPECT_GT(distinct, kFrames / 2) << "the readers saw a still picture";
    }
    EXPECT_TRUE(test::WaitUntil([&] { return feed->Readers() == 0; }, kLimitMs));
    const PipeWireFeedCounts counts = feed->Counts();
    EXPECT_EQ(counts.conversions, counts.framesSent - counts.repeats) << "one conversion a frame, not one a reader";
}

TEST_F(PipeWireNodeTest, AReaderAskingForWhatIsNotOfferedFailsAndTheOthersReadOn) {
    auto feed = StartFeed();
    PacedCamera camera(*feed);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Published(); }, kLimitMs));
    auto steady = Reader(1000000, "video/x-raw");
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Counts().framesSent > 10; }, kLimitMs));
    const struct {
        const char* what;
        const char* caps;
    } cases[] = {
        {"another size", "video/x-raw,width=1280,height=720"},
        {"a format the node does not list", "video/x-raw,format=NV12"},
        {"no raw video at all", "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto refused = Reader(30, c.caps);
        EXPECT_NE(refused->WaitExit(kLimitMs), 0);
        EXPECT_NE(refused->Output().find("not-negotiated"), std::string::npos) << refused->Output();
        // The node goes on: the steady reader still gets frames.
        const std::uint64_t sent = feed->Counts().framesSent;
        EXPECT_TRUE(test::WaitUntil([&] { return feed->Counts().framesSent > sent + 10; }, kLimitMs));
        EXPECT_FALSE(steady->Exited()) << steady->Output();
    }
    // And a newcomer that takes what is offered is served.
    auto late = Reader(30, "video/x-raw");
    EXPECT_EQ(late->WaitExit(kLimitMs), 0) << late->Output();
}

TEST_F(PipeWireNodeTest, TheNodeComesBackAfterTheDaemonRestarts) {
    auto feed = StartFeed();
    PacedCamera camera(*feed);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Published(); }, kLimitMs));
    auto before = Reader(30, "video/x-raw");
    ASSERT_EQ(before->WaitExit(kLimitMs), 0) << before->Output();

    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        m_session->StopDaemon(signal);
        ASSERT_TRUE(test::WaitUntil([&] { return !feed->Published(); }, kLimitMs));
        ASSERT_TRUE(m_session->Start()) << m_session->Problem();
        ASSERT_TRUE(test::WaitUntil([&] { return feed->Published(); }, kLimitMs));
        auto after = Reader(30, "video/x-raw");
        EXPECT_EQ(after->WaitExit(kLimitMs), 0) << after->Output();
    }
    EXPECT_EQ(NoticesWith("is gone"), 2);
    EXPECT_EQ(NoticesWith("is published again"), 2);
}

TEST(PipeWireNodeWithoutDaemon, TheFeedSaysSoOnceAndTakesPicturesAsBefore) {
    // The test process's runtime folder has no daemon in it.
    std::mutex lock;
    std::vector<std::string> notices;
    PipeWireFeedOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.notice = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        notices.push_back(text);
    };
    PipeWireFeed feed(CurrentPipeWireSystem(), std::move(options));
    const std::vector<std::uint8_t> picture = Pattern(1);
    ASSERT_TRUE(test::WaitUntil([&] {
        EXPECT_TRUE(feed.Deliver(picture.data(), kWidth, kHeight));
        std::lock_guard<std::mutex> guard(lock);
        return !notices.empty();
    }, kLimitMs));
    EXPECT_FALSE(feed.Published());
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("is not published (no PipeWire daemon"), std::string::npos) << notices[0];
}

}  // namespace
