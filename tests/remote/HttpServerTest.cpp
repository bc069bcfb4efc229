// The server over real loopback sockets on a port the system picks: start and
// stop, exact replies, slow and oversized clients, the connection bound, stop
// while connections are blocked, and many clients at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "RemoteFixture.h"
#include "TestDashboard.h"
#include "remote/HttpConstants.h"
#include "support/TempDir.h"

namespace remote {
namespace {

using namespace std::string_literals;
using test::LoopbackClient;

const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 10\r\nConnection: Close\r\n"
    "Content-Type: text/html\r\n\r\nnot found\0"s;

class HttpServer : public test::RemoteFixture {
protected:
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

    std::string Fetch(const std::string& request, bool* closed = nullptr) {
        LoopbackClient client(port);
        EXPECT_TRUE(client.connected());
        return client.Exchange(request, closed);
    }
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
    EXPECT_EQ(Fetch("GET /status?x=1 HTTP/1.1\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Fetch("GET /../secret.txt HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(Fetch("GET /..%2fsecret.txt HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(Fetch("GET //etc/hostname HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(Fetch("GET /" + std::string(1000, 'a') + "/../../../etc/hostname HTTP/1.1\r\n\r\n"), kNotFound);
    const std::string index = Fetch("GET / HTTP/1.1\r\nHost: cam\r\n\r\n");
    EXPECT_EQ(index.rfind("HTTP/1.1 200 OK\r\nServer: Vistrelo\r\n", 0), 0u) << index.substr(0, 60);
}

TEST_F(HttpServer, LoginAndControlOverTheNetwork) {
    const std::string id = LoginOverNetwork();
    ASSERT_EQ(id.size(), 16u);
    ASSERT_EQ(SessionSnapshot().size(), 1u);
    EXPECT_STREQ(SessionSnapshot()[0].address, "127.0.0.1");
    test::TestDashboard dashboard;
    const std::string body = test::TextBody(Fetch("POST /control HTTP/1.1\r\n\r\nsessid=" + id + "&pan=%2B"));
    EXPECT_EQ(body, "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled");
    EXPECT_EQ(dashboard.Drain(), (std::vector<test::DashMessage>{{platform::WM_DASH_PANTILT, 0, 1}}));
}

TEST_F(HttpServer, PostBodyInALaterPacketIsNotSeen) {
    const std::string id = LoginOverNetwork();
    LoopbackClient client(port);
    ASSERT_TRUE(client.Send("POST /control HTTP/1.1\r\nContent-Length: 23\r\n\r\n"));
    const std::string reply = client.ReadToClose();
    client.Send("sessid=" + id);  // too late; the server has answered and closed
    EXPECT_EQ(reply, kNotFound);
}

TEST_F(HttpServer, RequestArrivingInPieces) {
    LoopbackClient client(port);
    for (const char* piece : {"HE", "AD / HTTP/1.1\r", "\nHost: x\r\n", "\r", "\n"}) ASSERT_TRUE(client.Send(piece));
    EXPECT_EQ(client.ReadToClose(), kNotFound);
}

TEST_F(HttpServer, SlowClientDoesNotHoldUpOthers) {
    LoopbackClient slow(port);
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: slow\r\nX-Never: ending"));
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 1; }));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ServesOthers());
    EXPECT_EQ(simple_http_server::ActiveConnections(), 1u);  // the slow one is still waited for
    ASSERT_TRUE(slow.Send("\r\n\r\n"));
    EXPECT_EQ(slow.ReadToClose().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST_F(HttpServer, HeaderBlockOver64KiBIsClosedWithoutAReply) {
    LoopbackClient big(port);
    ASSERT_TRUE(big.Send("GET / HTTP/1.1\r\n"));
    const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    bool closed = false;
    std::size_t sent = 16;
    // Keep sending until the server gives up; it must before long after 64 KiB.
    while (sent < kMaxRequestHeader + 8 * line.size() && big.Send(line)) sent += line.size();
    EXPECT_EQ(big.ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
    EXPECT_GE(sent, kMaxRequestHeader);
    EXPECT_TRUE(ServesOthers());

    // A header block that ends within the limit is answered.
    std::string fits = "HEAD / HTTP/1.1\r\n";
    while (fits.size() + line.size() + 2 <= kMaxRequestHeader) fits += line;
    fits += "\r\n";
    EXPECT_EQ(Fetch(fits), kNotFound);
}

TEST_F(HttpServer, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (std::size_t i = 0; i < kMaxConnections; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == kMaxConnections; }));
    {
        LoopbackClient extra(port);
        bool closed = false;
        EXPECT_EQ(extra.Exchange("HEAD / HTTP/1.1\r\n\r\n", &closed), "");
        EXPECT_TRUE(closed);
    }
    // The others are still served: one of the idle ones finishes its request.
    EXPECT_EQ(idle[7]->Exchange("HEAD / HTTP/1.1\r\n\r\n"), kNotFound);
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == kMaxConnections - 1; }));
    EXPECT_TRUE(ServesOthers());
}

TEST_F(HttpServer, StopWhileConnectionsAreBlocked) {
    std::vector<std::unique_ptr<LoopbackClient>> blocked;
    for (int i = 0; i < 5; ++i) {
        blocked.push_back(std::make_unique<LoopbackClient>(port));
        if (i % 2) blocked.back()->Send("GET / HTTP/1.1\r\nHost: half");
    }
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 5; }));
    const auto begin = std::chrono::steady_clock::now();
    simple_http_server::StopHttpServer();
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(simple_http_server::IsRunning());
    // Each thread had its grace period, and they shared it.
    EXPECT_GE(spent, std::chrono::milliseconds(kStopGraceMs - 100));
    EXPECT_LT(spent, std::chrono::milliseconds(3 * kStopGraceMs));
    for (auto& client : blocked) {
        bool closed = false;
        EXPECT_EQ(client->ReadToClose(&closed), "");
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(simple_http_server::ActiveConnections(), 0u);
    LoopbackClient refused(port);
    EXPECT_FALSE(refused.connected());
}

TEST_F(HttpServer, StopWhileAConnectionWaitsOnTheDashboard) {
    test::TestDashboard dashboard;
    dashboard.SetImage({0xFF, 0xD8, 0xFF, 0xD9});
    dashboard.HoldImageRequests();
    const std::string id = LoginOverNetwork();
    LoopbackClient waiting(port);
    ASSERT_TRUE(waiting.Send("GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(dashboard.Entered().Wait(test::kReplyLimitMs));
    simple_http_server::StopHttpServer();
    EXPECT_FALSE(simple_http_server::IsRunning());
    bool closed = false;
    EXPECT_EQ(waiting.ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
    dashboard.Release();  // the detached thread ends on its own
    // And a new start serves again.
    ASSERT_TRUE(simple_http_server::StartHttpServer(0));
    port = simple_http_server::ListeningPort();
    EXPECT_TRUE(ServesOthers());
}

TEST_F(HttpServer, StartTwiceAndRestartOnTheSamePort) {
    EXPECT_TRUE(simple_http_server::StartHttpServer(port));  // already running
    EXPECT_TRUE(ServesOthers());
    const std::uint16_t same = port;
    simple_http_server::StopHttpServer();
    ASSERT_TRUE(simple_http_server::StartHttpServer(same));  // closed connections linger; bind still works
    EXPECT_EQ(simple_http_server::ListeningPort(), same);
    EXPECT_TRUE(ServesOthers());
}

TEST_F(HttpServer, StartFailsOnAPortInUse) {
    simple_http_server::StopHttpServer();
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t size = sizeof local;
    getsockname(other, reinterpret_cast<sockaddr*>(&local), &size);
    EXPECT_FALSE(simple_http_server::StartHttpServer(ntohs(local.sin_port)));
    EXPECT_FALSE(simple_http_server::IsRunning());
    close(other);
}

TEST_F(HttpServer, ManyClientsAtOnce) {
    test::TestDashboard dashboard;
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
                if (id.size() == 16 && status.find("zoom=digital:120") != std::string::npos) ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kRounds);
    EXPECT_EQ(SessionSnapshot().size(), 1u);  // all from 127.0.0.1
    ASSERT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 0; }));
}

}  // namespace
}  // namespace remote
