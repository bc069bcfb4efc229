// The status events of the live page without a network: a reply pumped into
// a recording output on a clock the test moves, its status text and session
// given by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "remote/StatusBroadcast.h"
#include "remote/StatusEventsReply.h"

namespace remote {
namespace {

std::atomic<std::uint32_t> g_clock{5000};
std::uint32_t TestClock() { return g_clock.load(); }

class Recorder final : public ILiveOutput {
public:
    long TrySend(const SendPiece* pieces, std::size_t count) override {
        long taken = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bytes.append(pieces[i].data, pieces[i].size);
            taken += static_cast<long>(pieces[i].size);
        }
        return taken;
    }
    // What came since the last call.
    std::string Take() {
        std::string fresh = bytes.substr(taken);
        taken = bytes.size();
        return fresh;
    }
    std::string bytes;
    std::size_t taken = 0;
};

class StatusEvents : public ::testing::Test {
protected:
    void SetUp() override {
        reply = std::make_unique<StatusEventsReply>(
            broadcast, [this] { return status; }, [this] { return allowed; }, TestClock);
        reply->SetWaker([this] { ++rings; });
    }
    StatusBroadcast broadcast;
    std::string status = "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled";
    bool allowed = true;
    int rings = 0;
    std::unique_ptr<StatusEventsReply> reply;
    Recorder out;
};

TEST_F(StatusEvents, TheStatusAtOnceThenOnlyWhatChanged) {
    LiveReply::Next next = reply->Pump(out);
    EXPECT_EQ(next.wait, LiveReply::Wait::Wake);
    EXPECT_EQ(out.Take(),
              "HTTP/1.1 200 OK\r\nServer: Vistrelo\r\nConnection: Close\r\nCache-Control: no-cache, no-store\r\n"
              "Content-Type: text/event-stream\r\n\r\nretry: 3000\n\ndata: " + status + "\n\n");
    // A publication that changed nothing sends nothing.
    broadcast.Ring();
    EXPECT_EQ(rings, 1);
    reply->Pump(out);
    EXPECT_EQ(out.Take(), "");
    status = "pantilt=disabled&zoom=digital:150&focus=disabled&rec=disabled&snap=enabled";
    broadcast.Ring();
    reply->Pump(out);
    EXPECT_EQ(out.Take(), "data: " + status + "\n\n");
    // A quiet stream says it is there now and then.
    g_clock += kEventKeepAliveMs;
    EXPECT_EQ(reply->Pump(out).wait, LiveReply::Wait::Wake);
    EXPECT_EQ(out.Take(), ":\n\n");
}

TEST_F(StatusEvents, AnEndedSessionEndsTheEventsWithItsOwnEvent) {
    reply->Pump(out);
    out.Take();
    allowed = false;
    // Not yet asked: the session is checked once a second, or with a change.
    g_clock += kLiveSessionCheckMs - 1;
    EXPECT_EQ(reply->Pump(out).wait, LiveReply::Wait::Wake);
    g_clock += 1;
    EXPECT_EQ(reply->Pump(out).wait, LiveReply::Wait::Done);
    EXPECT_EQ(out.Take(), "event: sess_expired\ndata: sess_expired\n\n");
}

TEST_F(StatusEvents, TheBroadcastsStopEndsTheEvents) {
    reply->Pump(out);
    broadcast.Stop();
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(reply->Pump(out).wait, LiveReply::Wait::Done);
    // A reply made while stopped ends at once.
    StatusEventsReply late(broadcast, [this] { return status; }, [] { return true; }, TestClock);
    late.SetWaker([] {});
    Recorder lateOut;
    EXPECT_EQ(late.Pump(lateOut).wait, LiveReply::Wait::Done);
}

}  // namespace
}  // namespace remote
