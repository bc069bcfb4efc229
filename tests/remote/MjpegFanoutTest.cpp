// The live stream without a network: the fan-out's producer with a counting
// source, replies pumped into recording outputs on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/MjpegFanout.h"
#include "remote/MjpegReply.h"

namespace remote {
namespace {

constexpr int kLimitMs = 20000;
constexpr std::uint32_t kCameraIntervalMs = 5;

std::atomic<std::uint32_t> g_clock{1000};
std::uint32_t TestClock() { return g_clock.load(); }

// An output that takes up to `budget` bytes in all (unbounded when negative),
// then nothing; or fails when `fails`.
class RecordingOutput final : public ILiveOutput {
public:
    long TrySend(const SendPiece* pieces, std::size_t count) override {
        if (fails) return -1;
        long taken = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t take = pieces[i].size;
            if (budget >= 0) take = std::min<std::size_t>(take, static_cast<std::size_t>(budget));
            bytes.append(pieces[i].data, take);
            if (budget >= 0) budget -= static_cast<long>(take);
            taken += static_cast<long>(take);
            if (take < pieces[i].size) break;
        }
        return taken;
    }
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
        return n;
    }
    std::string bytes;
    long budget = -1;
    bool fails = false;
};

const std::string kJpegPart = "--vistreloframe\r\nContent-Type: image/jpeg\r\n";
const std::string kClosing = "--vistreloframe--\r\n";

// Counts the rings of every waker given out; a test waits for a number of them.
class Rings {
public:
    LiveReply::Waker Waker() {
        return [this] {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                ++m_rings;
            }
            m_rang.notify_all();
        };
    }
    bool WaitFor(std::uint64_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_rang.wait_for(hold, std::chrono::milliseconds(kLimitMs), [&] { return m_rings >= count; });
    }
    std::uint64_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_rings;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_rang;
    std::uint64_t m_rings = 0;
};

class Fanout : public ::testing::Test {
protected:
    // Every encoding is a new picture of its own number's size.
    MjpegFanout fanout{[this]() -> MjpegFanout::Bytes {
                           const int n = ++encodings;
                           return std::make_shared<const std::vector<unsigned char>>(1000 + n, 0xD8);
                       },
                       [] { return kCameraIntervalMs; }};
    std::atomic<int> encodings{0};
    std::atomic<bool> allowed{true};
    Rings rings;

    std::unique_ptr<MjpegReply> Viewer(std::uint32_t intervalMs = 0) {
        auto reply = std::make_unique<MjpegReply>(fanout, intervalMs, [this] { return allowed.load(); }, TestClock);
        reply->SetWaker(rings.Waker());
        return reply;
    }
    // Waits until the fan-out holds a frame newer than `after`; its number.
    std::uint64_t NewFrame(std::uint64_t after) {
        for (std::uint64_t seen = rings.Count();; seen = rings.Count()) {
            const std::uint64_t number = fanout.Latest().number;
            if (number > after) return number;
            if (!rings.WaitFor(seen + 1)) return 0;
        }
    }
};

TEST_F(Fanout, ManyViewersShareEachEncodingAndEveryOneGetsFrames) {
    constexpr int kViewers = 64;
    std::vector<std::unique_ptr<MjpegReply>> viewers;
    std::vector<RecordingOutput> outputs(kViewers);
    for (int i = 0; i < kViewers; ++i) viewers.push_back(Viewer());
    std::uint64_t frame = 0;
    for (int round = 0; round < 3; ++round) {
        frame = NewFrame(frame);
        ASSERT_NE(frame, 0u);
        for (int i = 0; i < kViewers; ++i) {
            EXPECT_EQ(viewers[i]->Pump(outputs[i]).wait, LiveReply::Wait::Wake);
            EXPECT_EQ(viewers[i]->FramesQueued(), static_cast<std::uint64_t>(round + 1));
        }
    }
    fanout.Stop();
    fanout.JoinProducer();
    // One encoding per frame, however many watch.
    EXPECT_EQ(static_cast<std::uint64_t>(encodings.load()), fanout.Latest().number);
    for (int i = 0; i < kViewers; ++i) {
        EXPECT_EQ(outputs[i].bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_NE(outputs[i].bytes.find("Content-Type: multipart/x-mixed-replace; boundary=vistreloframe\r\n"),
                  std::string::npos);
        EXPECT_EQ(outputs[i].Count(kJpegPart), 3u);
        EXPECT_EQ(outputs[i].bytes, outputs[0].bytes) << "viewer " << i;  // the same frames, byte for byte
    }
    // Each part declares the length it carries.
    const std::string head = "Content-Length: " + std::to_string(1000 + frame) + "\r\n\r\n";
    const std::size_t at = outputs[0].bytes.rfind(head);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(outputs[0].bytes.substr(at + head.size() + 1000 + frame, 2), "\r\n");
    // The stop ends every stream with its closing line.
    for (int i = 0; i < kViewers; ++i) {
        EXPECT_EQ(viewers[i]->Pump(outputs[i]).wait, LiveReply::Wait::Done);
        EXPECT_EQ(outputs[i].bytes.substr(outputs[i].bytes.size() - kClosing.size()), kClosing);
    }
    EXPECT_EQ(fanout.Join(0, [] {}), nullptr);
}

TEST_F(Fanout, AViewerThatStopsReadingHoldsOneFrameWhileOthersGoOn) {
    auto stalled = Viewer();
    auto reader = Viewer();
    RecordingOutput stalledOut, readerOut;
    stalledOut.budget = 300;  // the header and the start of the first frame
    std::uint64_t frame = NewFrame(0);
    EXPECT_EQ(stalled->Pump(stalledOut).wait, LiveReply::Wait::Writable);
    reader->Pump(readerOut);
    for (int i = 0; i < 20; ++i) {
        frame = NewFrame(frame);
        ASSERT_NE(frame, 0u);
        const LiveReply::Next next = stalled->Pump(stalledOut);
        EXPECT_EQ(next.wait, LiveReply::Wait::Writable);
        EXPECT_LE(next.withinMs, kLiveStallLimitMs);
        reader->Pump(readerOut);
    }
    // Nothing was queued behind the frame it is stuck in.
    EXPECT_EQ(stalled->FramesQueued(), 1u);
    EXPECT_EQ(readerOut.Count(kJpegPart), 21u);

    // It resumes with the newest frame, not the ones it missed.
    stalledOut.budget = -1;
    frame = NewFrame(frame);
    stalled->Pump(stalledOut);
    EXPECT_EQ(stalled->FramesQueued(), 2u);
    EXPECT_EQ(stalledOut.Count(kJpegPart), 2u);
    EXPECT_NE(stalledOut.bytes.find("Content-Length: " + std::to_string(1000 + frame)), std::string::npos);

    // A peer that takes nothing for the send time-out is given up.
    stalledOut.budget = 0;
    frame = NewFrame(frame);
    EXPECT_EQ(stalled->Pump(stalledOut).wait, LiveReply::Wait::Writable);
    g_clock += kLiveStallLimitMs;
    EXPECT_EQ(stalled->Pump(stalledOut).wait, LiveReply::Wait::Done);
}

TEST_F(Fanout, AViewerGetsNoMoreFramesThanItsRate) {
    auto viewer = Viewer(100);
    RecordingOutput out;
    std::uint64_t frame = NewFrame(0);
    viewer->Pump(out);
    ASSERT_EQ(viewer->FramesQueued(), 1u);
    frame = NewFrame(frame);
    g_clock += 60;
    LiveReply::Next next = viewer->Pump(out);
    EXPECT_EQ(next.wait, LiveReply::Wait::Wake);
    EXPECT_EQ(next.withinMs, 40u);
    EXPECT_EQ(viewer->FramesQueued(), 1u);
    g_clock += 40;
    viewer->Pump(out);
    EXPECT_EQ(viewer->FramesQueued(), 2u);
}

TEST_F(Fanout, AnEndedSessionEndsTheStreamWithoutAnotherPicture) {
    struct Case {
        const char* what;
        bool newFrame;  // a frame is due, or only the periodic check
    };
    for (const Case c : {Case{"with a frame due", true}, Case{"while no frame is due", false}}) {
        SCOPED_TRACE(c.what);
        allowed = true;
        auto viewer = Viewer(c.newFrame ? 0 : 60000);
        RecordingOutput out;
        const std::uint64_t frame = NewFrame(fanout.Latest().number);
        viewer->Pump(out);
        ASSERT_EQ(out.Count(kJpegPart), 1u);
        allowed = false;
        if (c.newFrame) ASSERT_NE(NewFrame(frame), 0u);
        else g_clock += kLiveSessionCheckMs;
        EXPECT_EQ(viewer->Pump(out).wait, LiveReply::Wait::Done);
        EXPECT_EQ(out.Count(kJpegPart), 1u);
        const std::string end =
            "--vistreloframe\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nsess_expired\r\n" + kClosing;
        ASSERT_GE(out.bytes.size(), end.size());
        EXPECT_EQ(out.bytes.substr(out.bytes.size() - end.size()), end);
    }
}

TEST_F(Fanout, AFailedConnectionEndsTheReply) {
    auto viewer = Viewer();
    RecordingOutput out;
    out.fails = true;
    EXPECT_EQ(viewer->Pump(out).wait, LiveReply::Wait::Done);
}

TEST_F(Fanout, TheProducerRestsWithoutViewersAndAfterAStop) {
    auto viewer = Viewer();
    ASSERT_NE(NewFrame(0), 0u);
    viewer.reset();
    EXPECT_EQ(fanout.Viewers(), 0u);
    fanout.Stop();
    fanout.JoinProducer();
    const int made = encodings.load();
    // A restart forgets the last frame and starts a producer for the next viewer.
    fanout.Restart();
    EXPECT_EQ(fanout.Latest().number, 0u);
    EXPECT_EQ(encodings.load(), made);
    auto next = Viewer();
    EXPECT_NE(NewFrame(0), 0u);
}

}  // namespace
}  // namespace remote
