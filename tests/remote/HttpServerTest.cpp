// The server over real loopback sockets on a port the system picks: start and
// stop, exact replies, slow and oversized clients, the connection bounds and
// eviction, the header time limit, the login slow-down on a manual clock, stop
// while connections are blocked, and many clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "RemoteFixture.h"
#include "TestDashboard.h"
#include "platform/kernel/Event.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "remote/HttpConstants.h"
#include "platform/testing/ManualClock.h"
#include "remote/LoginThrottle.h"
#include "support/TempDir.h"

namespace remote {
namespace {

using namespace std::string_literals;
using test::LoopbackClient;

// HEAD is not served and gets exactly this reply, which makes it the cheap request for checking
// that the server still answers. The length of 10 includes the zero byte behind the text.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 10\r\nConnection: Close\r\n"
    "Content-Type: text/html\r\n\r\nnot found\0"s;

// Threads of this process, from /proc.
std::size_t ProcessThreads() {
    std::size_t count = 0;
    // Linux has one entry here for each thread, and the calling thread is among them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Threads of this process that the server named as its connection threads.
// A joined thread may still be listed for a moment while the kernel reaps it.
std::size_t ConnectionThreads() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "http connection") ++count;
    }
    return count;
}

class HttpServer : public test::RemoteFixture {
protected:
    explicit HttpServer(Time time = Time::Real) : RemoteFixture(time) {}

    void SetUp() override {
        RemoteFixture::SetUp();
        ASSERT_TRUE(simple_http_server::StartHttpServer(0));
        port = simple_http_server::ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        simple_http_server::StopHttpServer();
        RemoteFixture::TearDown();
    }

    using Clients = std::vector<std::unique_ptr<LoopbackClient>>;
    // Connections from `from` that send nothing; false when one could not connect.
    bool OpenIdle(Clients* clients, std::size_t count, const char* from) {
        // A client that could not connect has been added to the vector as well when this returns
        // false. The vector owns the clients and so keeps their connections open.
        for (std::size_t i = 0; i < count; ++i) {
            clients->push_back(std::make_unique<LoopbackClient>(port, from));
            if (!clients->back()->connected()) return false;
        }
        return true;
    }
    // Like OpenIdle, but after each batch the test lets the listener catch up
    // (the newest connections of the peer have pushed older ones out), so the
    // accept backlog never overflows into the kernel's one-second retries.
    bool OpenPaced(Clients* clients, std::size_t count, const char* from) {
        // Twice the share of one peer: with 32 per peer a batch is 64 connections, and the 1000
        // idle ones come as 15 batches and a last one of 40.
        constexpr std::size_t kBatch = 2 * kMaxConnectionsPerPeer;
        for (std::size_t done = 0; done < count; done += kBatch) {
            if (!OpenIdle(clients, std::min(kBatch, count - done), from)) return false;
            // Waits for the newest client that should have lost its place. After 64 connections
            // that is index 31; it is pushed out only when the 64th is accepted, so its closing
            // shows that the listener has taken the whole batch.
            if (clients->size() > kMaxConnectionsPerPeer)
                (*clients)[clients->size() - kMaxConnectionsPerPeer - 1]->ClosedByServer();
        }
        return true;
    }
    // A normal client's request, answered in full within a second.
    void ExpectAnsweredWithinASecond() {
        // The clock starts before connecting, so time spent waiting to be accepted counts towards
        // the second.
        const auto begin = std::chrono::steady_clock::now();
        LoopbackClient client(port);
        ASSERT_TRUE(client.connected());
        bool closed = false;
        EXPECT_EQ(client.Exchange("HEAD / HTTP/1.1\r\n\r\n", &closed), kNotFound);
        EXPECT_TRUE(closed);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    }

    // One connection per request, as the server closes after its reply. Pass closed to tell a real
    // close from a read that merely ended.
    std::string Fetch(const std::string& request, bool* closed = nullptr) {
        LoopbackClient client(port);
        EXPECT_TRUE(client.connected());
        return client.Exchange(request, closed);
    }
    // Logs in with an empty user name and the MD5 of the password. Returns the session id behind
    // the 7 characters of "sessid=", or an empty string when the login was refused, so callers
    // check the length.
    std::string LoginOverNetwork() {
        const std::string body =
            test::TextBody(Fetch("GET /login?user=&password=" + Md5Hex("secret") + " HTTP/1.1\r\n\r\n"));
        return body.rfind("sessid=", 0) == 0 ? body.substr(7) : std::string();
    }
    bool ServesOthers() {
        return Fetch("HEAD / HTTP/1.1\r\n\r\n") == kNotFound;
    }

    std::uint16_t port = 0;
};

TEST_F(HttpServer, ExactRepliesOverTheNetwork) {
    bool closed = false;
    EXPECT_EQ(Fetch("HEAD / HTTP/1.1\r\n\r\n", &closed), kNotFound);
    EXPECT_TRUE(closed);
    // An empty reply looks the same as no answer within the time limit; only the closed flag shows
    // that the server ended the connection.
    EXPECT_EQ(Fetch("GET /status?x=1 HTTP/1.1\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Fetch("GET /../secret.txt HTTP/1.1\r\n\r\n"), kNotFound);
    // "%2f" is not decoded, so this is looked up under its literal name.
    EXPECT_EQ(Fetch("GET /..%2fsecret.txt HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(Fetch("GET //etc/hostname HTTP/1.1\r\n\r\n"), kNotFound);
    // A long first part must not push the ".." behind it out of what is checked.
    EXPECT_EQ(Fetch("GET /" + std::string(1000, 'a') + "/../../../etc/hostname HTTP/1.1\r\n\r\n"), kNotFound);
    const std::string index = Fetch("GET / HTTP/1.1\r\nHost: cam\r\n\r\n");
    EXPECT_EQ(index.rfind("HTTP/1.1 200 OK\r\nServer: Vistrelo\r\n", 0), 0u) << index.substr(0, 60);
}

TEST_F(HttpServer, LoginAndControlOverTheNetwork) {
    const std::string id = LoginOverNetwork();
    ASSERT_EQ(id.size(), 16u);
    ASSERT_EQ(SessionSnapshot().size(), 1u);
    // The session records the address the login came from, here the client's loopback address.
    EXPECT_STREQ(SessionSnapshot()[0].address, "127.0.0.1");
    test::TestDashboard dashboard;
    const std::string body = test::TextBody(Fetch("POST /control HTTP/1.1\r\n\r\nsessid=" + id + "&pan=%2B"));
    EXPECT_EQ(body, "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled");
    // "%2B" is an encoded plus and becomes one pan message with the value 1. Comparing the whole
    // list also rules out further messages.
    EXPECT_EQ(dashboard.Drain(), (std::vector<test::DashMessage>{{platform::WM_DASH_PANTILT, 0, 1}}));
}

TEST_F(HttpServer, PostBodyInALaterPacketIsNotSeen) {
    const std::string id = LoginOverNetwork();
    LoopbackClient client(port);
    // Content-Length announces 23 bytes, the 7 of "sessid=" and 16 of the id. The server does not
    // wait for them: it handles the request as soon as the blank line is in.
    ASSERT_TRUE(client.Send("POST /control HTTP/1.1\r\nContent-Length: 23\r\n\r\n"));
    // Reading to the close before sending the body fixes the order, so the body cannot slip into
    // the same packet as the header.
    const std::string reply = client.ReadToClose();
    client.Send("sessid=" + id);  // too late; the server has answered and closed
    EXPECT_EQ(reply, kNotFound);
}

TEST_F(HttpServer, RequestArrivingInPieces) {
    LoopbackClient client(port);
    // The cuts fall inside the method, between CR and LF, and inside the blank line. An answer may
    // come only after the last piece.
    for (const char* piece : {"HE", "AD / HTTP/1.1\r", "\nHost: x\r\n", "\r", "\n"}) ASSERT_TRUE(client.Send(piece));
    EXPECT_EQ(client.ReadToClose(), kNotFound);
}

TEST_F(HttpServer, SlowClientDoesNotHoldUpOthers) {
    LoopbackClient slow(port);
    // Without a blank line the header stays incomplete, so the server goes on waiting for this
    // client.
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: slow\r\nX-Never: ending"));
    // Makes sure the slow connection has been accepted first; otherwise the following requests
    // would prove nothing.
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 1; }));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ServesOthers());
    EXPECT_EQ(simple_http_server::ActiveConnections(), 1u);  // the slow one is still waited for
    // Completing the header now must still bring the normal page, so serving the others did not
    // cost the slow client its place.
    ASSERT_TRUE(slow.Send("\r\n\r\n"));
    EXPECT_EQ(slow.ReadToClose().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST_F(HttpServer, HeaderBlockOver64KiBIsClosedWithoutAReply) {
    LoopbackClient big(port);
    ASSERT_TRUE(big.Send("GET / HTTP/1.1\r\n"));
    const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    bool closed = false;
    // The request line already sent has 16 bytes. Each filler line adds 1012.
    std::size_t sent = 16;
    // Keep sending until the server gives up; it must before long after 64 KiB.
    while (sent < kMaxRequestHeader + 8 * line.size() && big.Send(line)) sent += line.size();
    // The client gets no bytes at all, not even an error reply.
    EXPECT_EQ(big.ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
    // The server must not give up early either: at least the full limit has been sent by the time
    // it closes.
    EXPECT_GE(sent, kMaxRequestHeader);
    EXPECT_TRUE(ServesOthers());

    // A header block that ends within the limit is answered.
    std::string fits = "HEAD / HTTP/1.1\r\n";
    while (fits.size() + line.size() + 2 <= kMaxRequestHeader) fits += line;
    // The loop leaves room for these two bytes, which turn the last line end into the blank line.
    // With a limit of 65536 bytes that makes 64 filler lines and 64787 bytes in total.
    fits += "\r\n";
    EXPECT_EQ(Fetch(fits), kNotFound);
}

TEST_F(HttpServer, AFullTableMakesRoomByClosingTheOldestWaitingConnection) {
    Clients idle;
    // The first connection is opened alone and waited for, so that it is certainly the oldest.
    ASSERT_TRUE(OpenIdle(&idle, 1, "127.0.1.1"));
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 1; }));  // the oldest
    // Each address gets exactly its full share, so the bound per peer is reached but not exceeded,
    // and only the bound on the whole table can close a connection. All of 127.x.x.x is loopback
    // on Linux, which allows many peers on one machine.
    ASSERT_TRUE(OpenIdle(&idle, kMaxConnectionsPerPeer - 1, "127.0.1.1"));
    for (std::size_t peer = 2; peer <= kMaxConnections / kMaxConnectionsPerPeer; ++peer)
        ASSERT_TRUE(OpenIdle(&idle, kMaxConnectionsPerPeer, ("127.0.1." + std::to_string(peer)).c_str()));
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == kMaxConnections; }));

    // Comes from an address with no connections yet. A place for it can only be found by closing
    // one that belongs to another peer.
    LoopbackClient newcomer(port, "127.0.2.1");
    EXPECT_EQ(newcomer.Exchange("HEAD / HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_TRUE(idle[0]->ClosedByServer());
    // A time limit of 0 only looks at the state now. Exactly one place was needed, so the second
    // oldest connection must still be open.
    EXPECT_FALSE(idle[1]->ClosedByServer(0));
    // The others are still waited for.
    EXPECT_EQ(idle.back()->Exchange("HEAD / HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(HttpServer, APeerHoldsAtMost32ConnectionsAndItsOldestWaitingOneMakesRoom) {
    Clients idle;
    for (std::size_t i = 0; i < kMaxConnectionsPerPeer + 8; ++i) {
        ASSERT_TRUE(OpenIdle(&idle, 1, "127.0.1.1"));
        // One at a time, so that the accept order is the order here.
        ASSERT_TRUE(test::WaitUntil([&] {
            // The count grows to 32 and then stays there, as each further connection replaces one.
            return simple_http_server::ActiveConnections() == std::min(i + 1, kMaxConnectionsPerPeer);
        }));
    }
    // 40 connections were opened for 32 places, so the 8 oldest have to go. Index 8 is the oldest
    // that remains.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(idle[i]->ClosedByServer()) << i;
    EXPECT_FALSE(idle[8]->ClosedByServer(0));
    EXPECT_EQ(simple_http_server::ActiveConnections(), kMaxConnectionsPerPeer);
    // Another address has room of its own.
    LoopbackClient other(port, "127.0.1.2");
    EXPECT_EQ(other.Exchange("HEAD / HTTP/1.1\r\n\r\n"), kNotFound);
    // The other address must be served without taking a place from this peer.
    EXPECT_FALSE(idle[8]->ClosedByServer(0));
}

TEST_F(HttpServer, APeerWhoseConnectionsAreAllPastTheirHeaderIsRefused) {
    test::TestDashboard dashboard;
    dashboard.SetImage({0xFF, 0xD8, 0xFF, 0xD9});
    // Image requests now wait inside the dashboard, which holds their connections in the phase
    // after the header for as long as the test wants.
    dashboard.HoldImageRequests();
    // The login needs a connection of its own, so it has to come before the peer's places are
    // filled.
    const std::string id = LoginOverNetwork();
    Clients busy;
    ASSERT_TRUE(OpenIdle(&busy, kMaxConnectionsPerPeer, nullptr));
    for (auto& client : busy) ASSERT_TRUE(client->Send("GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n"));
    // Both conditions are needed: all places taken, and no connection left that is still waiting
    // for its header. Only such waiting ones may be closed to make room.
    ASSERT_TRUE(test::WaitUntil([] {
        return simple_http_server::ActiveConnections() == kMaxConnectionsPerPeer &&
               simple_http_server::ConnectionsAwaitingHeader() == 0;
    }));
    {
        LoopbackClient extra(port);
        bool closed = false;
        // With nothing to push out, the new connection itself is closed without a reply, and the
        // requests already being worked on keep their places.
        EXPECT_EQ(extra.Exchange("HEAD / HTTP/1.1\r\n\r\n", &closed), "");
        EXPECT_TRUE(closed);
    }
    dashboard.Release();
    // After the release each held request is answered normally, so none was harmed by the refused
    // connection.
    for (auto& client : busy) EXPECT_EQ(client->ReadToClose().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// The server's time-outs on a manual clock, installed before the server
// starts; each test leaves no connection open for the stop in TearDown.
class HttpServerOnAManualClock : public HttpServer {
protected:
    HttpServerOnAManualClock() : HttpServer(Time::Manual) {}

    // Stops the server while something holds a connection: the clock moves
    // past the grace period once the stop waits in it.
    void StopAfterTheGracePeriod() {
        const auto graceEnds = clock->After(std::chrono::milliseconds(kStopGraceMs));
        std::thread mover([&] {
            if (clock->AwaitWaitEndingAt(graceEnds)) clock->AdvanceMs(kStopGraceMs);
        });
        simple_http_server::StopHttpServer();
        mover.join();
    }
};

TEST_F(HttpServerOnAManualClock, TheWholeHeaderMustArriveWithinTheTimeLimitOfTheAccept) {
    platform::testing::ManualClock& manual = *clock;
    const auto headerDue = manual.After(std::chrono::milliseconds(kHeaderTimeLimitMs));
    LoopbackClient trickle(port);
    ASSERT_TRUE(trickle.connected());
    const std::string text = "GET / HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
    // A byte every step of the clock, each far inside any per-receive
    // time-out, until the limit is nearly up; the connection lives on.
    constexpr std::size_t kSteps = 100;
    for (std::size_t i = 0; i < kSteps; ++i) {
        ASSERT_TRUE(manual.AwaitWaitEndingAt(headerDue));
        trickle.Send(text.substr(i, 1));
        manual.AdvanceMs((kHeaderTimeLimitMs - 1) / kSteps);
    }
    ASSERT_TRUE(manual.AwaitWaitEndingAt(headerDue));
    EXPECT_EQ(simple_http_server::ConnectionsAwaitingHeader(), 1u);
    manual.AdvanceMs(kHeaderTimeLimitMs - (kHeaderTimeLimitMs - 1) / kSteps * kSteps);
    bool closed = false;
    EXPECT_EQ(trickle.ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ServesOthers());
}

// 1000 idle and 300 trickling connections, first from another address and
// then from the client's own: a normal client is answered within a second
// throughout.
TEST_F(HttpServer, AnAttackerWithManyIdleAndTricklingConnectionsLocksNobodyOut) {
    constexpr std::size_t kIdle = 1000, kTrickling = 300;
    constexpr int kRounds = 10;
    constexpr std::uint32_t kTricklePauseMs = 100;
    // From another address the normal client has room of its own. From the same address it must
    // get in by pushing out a waiting connection, which is the harder case.
    for (const char* attacker : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(attacker);
        Clients idle, trickling;
        ASSERT_TRUE(OpenPaced(&idle, kIdle, attacker));
        ASSERT_TRUE(OpenPaced(&trickling, kTrickling, attacker));
        // Many of these were already closed to make room, so a failed send is expected and
        // ignored.
        for (auto& client : trickling) client->Send("GET / HTTP/1.1\r\n");
        // Stop stays set once it is set. The other event resets itself with each wait, so every
        // round needs a newly finished pass over the trickling clients.
        platform::Event stop{platform::Event::ResetMode::Manual};
        platform::Event roundDone{platform::Event::ResetMode::Auto};
        std::thread trickler([&] {
            // The wait is the pause as well: it times out after 100 ms while the test runs and
            // ends the loop at once when stop is set.
            while (!stop.Wait(kTricklePauseMs)) {
                for (auto& client : trickling) client->Send("a");
                roundDone.Set();
            }
        });
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(roundDone.Wait(test::kReplyLimitMs));
            ExpectAnsweredWithinASecond();
        }
        stop.Set();
        // The thread uses the trickling vector, so it has to be gone before the vector is cleared.
        trickler.join();
        // 1300 connections were opened from this address, but the server holds no more than one
        // peer's share.
        EXPECT_LE(simple_http_server::ActiveConnections(), kMaxConnectionsPerPeer);
        idle.clear();
        trickling.clear();
        // The next address must start with an empty table, so the closed connections are waited
        // for.
        ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 0; }));
    }
}

TEST_F(HttpServerOnAManualClock, WrongLoginsAreSlowedDownOnTheProgramClock) {
    const std::string wrong = "GET /login?user=&password=" + Md5Hex("guess") + " HTTP/1.1\r\n\r\n";
    const std::string firstReply = Fetch(wrong);
    for (std::uint32_t i = 1; i < kFreeWrongLogins; ++i) EXPECT_EQ(Fetch(wrong), firstReply);
    platform::testing::ManualClock& manual = *clock;
    const auto replyDue = manual.After(std::chrono::milliseconds(kLoginDelayStepMs));
    std::atomic<bool> replied{false};
    std::thread slowed([&] {
        EXPECT_EQ(Fetch(wrong), firstReply);
        replied = true;
    });
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ConnectionsHeldBack() == 1; }));
    // Meanwhile another address is answered at once.
    {
        LoopbackClient other(port, "127.0.0.2");
        EXPECT_EQ(test::TextBody(other.Exchange(wrong)), "wrong_password_or_user_name");
    }
    // One step short of the wait the reply is still held back; the step sends it.
    ASSERT_TRUE(manual.AwaitWaitEndingAt(replyDue));
    manual.AdvanceMs(kLoginDelayStepMs - 1);
    ASSERT_TRUE(manual.AwaitWaitEndingAt(replyDue));
    EXPECT_FALSE(replied.load());
    EXPECT_EQ(simple_http_server::ConnectionsHeldBack(), 1u);
    manual.AdvanceMs(1);
    slowed.join();
    EXPECT_TRUE(replied.load());
}

// Eight addresses that each keep 32 wrong logins waiting in the slow-down
// fill the whole table; 64 normal clients of eight other addresses, all at
// once, are each answered within a second all the same.
TEST_F(HttpServer, EightAddressesKeepingWrongLoginsWaitingLockNobodyOut) {
    constexpr std::size_t kAttackers = kMaxConnections / kMaxConnectionsPerPeer;
    const std::string wrong = "GET /login?user=&password=" + Md5Hex("guess") + " HTTP/1.1\r\n\r\n";
    Clients held;
    for (std::size_t a = 1; a <= kAttackers; ++a) {
        const std::string from = "127.0.3." + std::to_string(a);
        // Guessed long enough already that every further login waits the longest.
        for (std::uint32_t i = 0; i < kFreeWrongLogins; ++i) LoginFailed(from);
        for (std::uint32_t ms = 0; ms < kMaxLoginDelayMs; ms += kLoginDelayStepMs) AdmitLogin(from);
        for (std::size_t i = 0; i < kMaxConnectionsPerPeer; ++i) {
            held.push_back(std::make_unique<LoopbackClient>(port, from.c_str()));
            ASSERT_TRUE(held.back()->Send(wrong));
        }
    }
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ConnectionsHeldBack() == kMaxConnections; }));

    constexpr int kNormal = 64, kNormalAddresses = 8;
    std::atomic<int> answered{0};
    std::vector<std::thread> normal;
    for (int i = 0; i < kNormal; ++i) {
        normal.emplace_back([&, i] {
            const std::string from = "127.0.4." + std::to_string(1 + i % kNormalAddresses);
            const auto begin = std::chrono::steady_clock::now();
            LoopbackClient client(port, from.c_str());
            const bool replied = client.Exchange("HEAD / HTTP/1.1\r\n\r\n") == kNotFound;
            if (replied && std::chrono::steady_clock::now() - begin < std::chrono::seconds(1)) ++answered;
        });
    }
    for (std::thread& thread : normal) thread.join();
    EXPECT_EQ(answered.load(), kNormal);
    // Those that made room were parked logins; the others still wait.
    EXPECT_GE(simple_http_server::ConnectionsHeldBack(), kMaxConnections - kNormal);
}

TEST_F(HttpServerOnAManualClock, StopWhileConnectionsAreBlocked) {
    platform::testing::ManualClock& manual = *clock;
    constexpr std::size_t kBlocked = 5;
    std::vector<std::unique_ptr<LoopbackClient>> blocked;
    for (std::size_t i = 0; i < kBlocked; ++i) {
        blocked.push_back(std::make_unique<LoopbackClient>(port));
        if (i % 2) blocked.back()->Send("GET / HTTP/1.1\r\nHost: half");
    }
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == kBlocked; }));
    // Each blocked connection waits for the rest of its header.
    ASSERT_TRUE(manual.AwaitTimedWaits(kBlocked));
    const auto graceEnds = manual.After(std::chrono::milliseconds(kStopGraceMs));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        simple_http_server::StopHttpServer();
        stopped = true;
    });
    // The stop waits out one grace period for all of them, not one each:
    // a moment before its end it still waits, and at its end it is done.
    ASSERT_TRUE(manual.AwaitWaitEndingAt(graceEnds));
    manual.AdvanceMs(kStopGraceMs - 1);
    ASSERT_TRUE(manual.AwaitWaitEndingAt(graceEnds));
    EXPECT_FALSE(stopped.load());
    manual.AdvanceMs(1);
    stopper.join();
    EXPECT_FALSE(simple_http_server::IsRunning());
    for (auto& client : blocked) {
        bool closed = false;
        EXPECT_EQ(client->ReadToClose(&closed), "");
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(simple_http_server::ActiveConnections(), 0u);
    LoopbackClient refused(port);
    EXPECT_FALSE(refused.connected());
}

TEST_F(HttpServerOnAManualClock, StopWhileAConnectionWaitsOnTheDashboard) {
    test::TestDashboard dashboard;
    dashboard.SetImage({0xFF, 0xD8, 0xFF, 0xD9});
    dashboard.HoldImageRequests();
    const std::string id = LoginOverNetwork();
    LoopbackClient waiting(port);
    ASSERT_TRUE(waiting.Send("GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(dashboard.Entered().Wait(test::kReplyLimitMs));
    StopAfterTheGracePeriod();
    EXPECT_FALSE(simple_http_server::IsRunning());
    // The stop has not waited for the Dashboard's answer, and no thread of
    // the server is left waiting for it either.
    EXPECT_TRUE(test::WaitUntil([] { return ConnectionThreads() == 0; }));
    bool closed = false;
    EXPECT_EQ(waiting.ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
    dashboard.Release();
    // And a new start serves again, images included.
    ASSERT_TRUE(simple_http_server::StartHttpServer(0));
    port = simple_http_server::ListeningPort();
    EXPECT_TRUE(ServesOthers());
    const std::string image =
        Fetch("GET /control?sessid=" + LoginOverNetwork() + "&snap=getimage.jpg HTTP/1.1\r\n\r\n");
    EXPECT_EQ(image.substr(image.size() - 4), "\xFF\xD8\xFF\xD9"s);
}

// The Dashboard lives on the thread that stops the server, as in the program:
// a request waiting for its answer cannot get one until the stop returns, so
// the stop calls the wait off instead of waiting for ever, and the request
// never reaches the Dashboard afterwards.
TEST_F(HttpServerOnAManualClock, StopOnTheDashboardsOwnThreadWhileARequestWaitsForIt) {
    std::atomic<int> arrivals{0};
    int zooms = 0;
    const platform::HWND dashboard =
        platform::CreateWindow([&](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) {
            if (m == platform::WM_DASH_ZOOMTO) ++zooms;
            return platform::LRESULT{0};
        });
    platform::ThreadQueue::Current().SetWakeHook([&] { ++arrivals; });
    PublishDashboardWindow(dashboard);
    const std::string id = LoginOverNetwork();
    LoopbackClient waiting(port);
    ASSERT_TRUE(waiting.Send("GET /control?sessid=" + id + "&zoom_absolute=20 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(test::WaitUntil([&] { return arrivals > 0; }));  // the send waits in this thread's queue
    StopAfterTheGracePeriod();
    EXPECT_FALSE(simple_http_server::IsRunning());
    EXPECT_TRUE(test::WaitUntil([] { return ConnectionThreads() == 0; }));
    PublishDashboardWindow(nullptr);
    platform::ThreadQueue::Current().SetWakeHook({});
    platform::ThreadQueue::Current().ProcessPending();
    EXPECT_EQ(zooms, 0);
    platform::DestroyWindow(dashboard);
}

TEST_F(HttpServer, StartTwiceAndRestartOnTheSamePort) {
    // Starting a running server reports success and changes nothing: the port used by the next
    // request is still the old one.
    EXPECT_TRUE(simple_http_server::StartHttpServer(port));  // already running
    EXPECT_TRUE(ServesOthers());
    // The stop ends the use of this port, and the restart asks for the same number instead of
    // letting the system choose.
    const std::uint16_t same = port;
    simple_http_server::StopHttpServer();
    ASSERT_TRUE(simple_http_server::StartHttpServer(same));  // closed connections linger; bind still works
    EXPECT_EQ(simple_http_server::ListeningPort(), same);
    EXPECT_TRUE(ServesOthers());
}

TEST_F(HttpServer, StartFailsOnAPortInUse) {
    // The fixture has already started a server, and a start while it runs would succeed without
    // trying the port.
    simple_http_server::StopHttpServer();
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // All addresses, with the port left at 0, so the system picks a free one and the other socket
    // holds it completely.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    // On Linux a listening socket keeps others from binding its port even if they ask to reuse the
    // address. A socket that was merely bound would be a weaker test.
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t size = sizeof local;
    // Fills in the port that was picked. It is in network byte order, hence the ntohs below.
    getsockname(other, reinterpret_cast<sockaddr*>(&local), &size);
    EXPECT_FALSE(simple_http_server::StartHttpServer(ntohs(local.sin_port)));
    EXPECT_FALSE(simple_http_server::IsRunning());
    close(other);
}

TEST_F(HttpServer, ManyClientsAtOnce) {
    test::TestDashboard dashboard;
    // Each thread has one connection open at a time, so the clients together use no more than the
    // 32 places of one peer.
    constexpr int kThreads = 32;
    constexpr int kRounds = 10;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string id = LoginOverNetwork();
                const std::string status = test::TextBody(
                    Fetch("GET /control?sessid=" + id + "&zoom_absolute=12&tilt=- HTTP/1.1\r\n\r\n"));
                // A round counts only if the login gave a full id and that id was still accepted,
                // although other threads log in from the same address at the same time.
                // zoom_absolute=12 has to show up as 120 in the status. The counter is atomic
                // because the threads share it.
                if (id.size() == 16 && status.find("zoom=digital:120") != std::string::npos) ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kRounds);
    // 320 logins leave one session, as the sessions are kept per address.
    EXPECT_EQ(SessionSnapshot().size(), 1u);  // all from 127.0.0.1
    // A connection can leave the count slightly after its client has seen the close, so this waits
    // for zero.
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 0; }));
}

// A connection thread that has served its connection takes a later one, and
// those waiting for one end with the stop, so none is left behind.
TEST_F(HttpServer, ThreadsWaitingForTheNextConnectionServeItAndEndWithTheStop) {
    // Counted with the server running but before any request, so it includes the test's own thread
    // and the listener.
    const std::size_t before = ProcessThreads();
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i) {
        bool closed = false;
        ASSERT_EQ(Fetch("HEAD / HTTP/1.1\r\n\r\n", &closed), kNotFound) << i;
        EXPECT_TRUE(closed);
    }
    // One request at a time needs one thread, give or take one still ending.
    EXPECT_LE(ProcessThreads(), before + 2);
    // Ends the threads that wait for another connection, not just those that are serving one.
    simple_http_server::StopHttpServer();
    // One less than before, since the listener was part of that count. Threads may need a moment
    // to disappear from the list, hence the wait.
    EXPECT_TRUE(test::WaitUntil([&] { return ProcessThreads() <= before - 1; }))  // the listener is gone too
        << ProcessThreads() << " threads, " << before << " before";
    // After the waiting threads have ended, a new start must be able to serve with new ones.
    ASSERT_TRUE(simple_http_server::StartHttpServer(0));
    port = simple_http_server::ListeningPort();
    EXPECT_TRUE(ServesOthers());
}

}  // namespace
}  // namespace remote
