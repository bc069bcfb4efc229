// The live picture stream through the control request: its refusals, and over
// real loopback sockets many viewers at once, a viewer that stops reading,
// the end of the session and the server's stop while viewers watch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoopbackClient.h"
#include "RemoteFixture.h"
#include "TestDashboard.h"
#include "remote/ServerFrames.h"
#include "remote/simple_http_server.h"
#include "support/TempDir.h"

namespace remote {
namespace {

using test::LoopbackClient;

const std::string kStatus = "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled";
const std::string kJpegPart = "--vistreloframe\r\nContent-Type: image/jpeg\r\n";
const std::string kClosing = "--vistreloframe--\r\n";
const std::string kExpiredPart =
    "--vistreloframe\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nsess_expired\r\n";

std::size_t Count(const std::string& bytes, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
}

bool EndsWith(const std::string& bytes, const std::string& end) {
    return bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

class StreamRequest : public test::RemoteFixture {};

TEST_F(StreamRequest, RefusalsAreAnsweredClearlyAndNeverWithAPicture) {
    test::TestDashboard dashboard;
    dashboard.SetImage(std::vector<unsigned char>(500, 0xD8));
    const std::string id = Login();
    ASSERT_FALSE(id.empty());
    struct Case {
        std::string request;
        std::string body;
    };
    const Case cases[] = {
        {"control?stream=mjpeg", "not found"},
        {"control?sessid=0123456789abcdef&stream=mjpeg", "sess_expired"},
        {"control?sessid=&stream=mjpeg", "sess_expired"},
        {"control?sessid=" + id + "&stream=mjpeg&fps=0", kStatus + "&stream=bad_fps"},
        {"control?sessid=" + id + "&stream=mjpeg&fps=1000000000", kStatus + "&stream=bad_fps"},
        {"control?sessid=" + id + "&stream=mjpeg&fps=201", kStatus + "&stream=bad_fps"},
        {"control?sessid=" + id + "&stream=mjpeg&fps=-5", kStatus + "&stream=bad_fps"},
        {"control?sessid=" + id + "&stream=mjpeg&fps=", kStatus + "&stream=bad_fps"},
        // A connection that cannot carry a stream (here a recorder) says so.
        {"control?sessid=" + id + "&stream=mjpeg&fps=200", kStatus + "&stream=unavailable"},
        {"control?sessid=" + id + "&stream=other", kStatus},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.request), c.body) << c.request;

    // Without the permission for the picture the stream key is ignored.
    settings.snap = 0;
    EXPECT_EQ(Get("control?sessid=" + id + "&stream=mjpeg"),
              "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=disabled");
}

class LiveStream : public test::RemoteFixture {
protected:
    // The stream's producer paces itself and the viewers by the clock.
    LiveStream() : RemoteFixture(Time::Real) {}

    void SetUp() override {
        RemoteFixture::SetUp();
        dashboard = std::make_unique<test::TestDashboard>();
        dashboard->SetImage(std::vector<unsigned char>(kFrameBytes, 0xD8));
        // The fastest camera, so that a test sees many frames soon.
        ServerImage().SetFrameInterval(kMinImageFrameIntervalMs);
        ASSERT_TRUE(simple_http_server::StartHttpServer(0));
        port = simple_http_server::ListeningPort();
        id = Login();
        ASSERT_FALSE(id.empty());
    }
    void TearDown() override {
        simple_http_server::StopHttpServer();
        ServerImage().SetFrameInterval(kDefaultImageFrameIntervalMs);
        dashboard.reset();
        RemoteFixture::TearDown();
    }

    std::unique_ptr<LoopbackClient> Watch(const char* from = nullptr, const std::string& more = "",
                                          int receiveBuffer = 0) {
        auto client = std::make_unique<LoopbackClient>(port, from, receiveBuffer);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->Send("GET /control?sessid=" + id + "&stream=mjpeg" + more + " HTTP/1.1\r\n\r\n"));
        return client;
    }
    static bool ReadFrames(LoopbackClient& client, std::string* bytes, std::size_t frames) {
        return client.ReadUntil(bytes, [&](const std::string& b) { return Count(b, kJpegPart) >= frames; });
    }

    static constexpr std::size_t kFrameBytes = 64 * 1024;
    std::unique_ptr<test::TestDashboard> dashboard;
    std::uint16_t port = 0;
    std::string id;
};

TEST_F(LiveStream, SixtyFourViewersAtOnceEachGetFramesAndTheStopEndsEveryStream) {
    // Four addresses, as a peer may hold only so many connections.
    std::vector<std::unique_ptr<LoopbackClient>> viewers;
    std::vector<std::string> received(64);
    for (int i = 0; i < 64; ++i) viewers.push_back(Watch(("127.0.3." + std::to_string(1 + i / 16)).c_str(), "&fps=30"));
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(ReadFrames(*viewers[i], &received[i], 3)) << "viewer " << i << ": " << received[i].substr(0, 200);
        EXPECT_EQ(received[i].rfind("HTTP/1.1 200 OK\r\nServer: Vistrelo\r\n", 0), 0u);
        EXPECT_NE(received[i].find("Content-Length: " + std::to_string(kFrameBytes) + "\r\n\r\n"), std::string::npos);
    }
    EXPECT_EQ(ServerStream().Viewers(), 64u);
    simple_http_server::StopHttpServer();
    for (int i = 0; i < 64; ++i) {
        bool closed = false;
        received[i] += viewers[i]->ReadToClose(&closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(EndsWith(received[i], kClosing)) << "viewer " << i;
    }
    EXPECT_EQ(ServerStream().Viewers(), 0u);
}

TEST_F(LiveStream, AViewerThatNeverReadsHoldsUpNobody) {
    auto stalled = Watch("127.0.4.1", "", 4096);
    auto reader = Watch("127.0.4.2");
    // Far more than both sides of the stalled connection can buffer.
    std::string bytes;
    ASSERT_TRUE(ReadFrames(*reader, &bytes, 400));
    EXPECT_EQ(ServerStream().Viewers(), 2u);
    EXPECT_TRUE(test::WaitUntil([] { return simple_http_server::ActiveConnections() == 2; }));
    // Its going away ends its stream.
    stalled.reset();
    EXPECT_TRUE(test::WaitUntil([] { return ServerStream().Viewers() == 1; }, 20000));
    bytes.clear();
    EXPECT_TRUE(ReadFrames(*reader, &bytes, 2));
}

TEST_F(LiveStream, TheStreamEndsWithTheSession) {
    auto viewer = Watch(nullptr, "&fps=50");
    std::string bytes;
    ASSERT_TRUE(ReadFrames(*viewer, &bytes, 2));
    // A new password ends every session at its next use.
    SetPassword("changed");
    bool closed = false;
    bytes += viewer->ReadToClose(&closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(EndsWith(bytes, kExpiredPart + kClosing)) << bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0);
    EXPECT_TRUE(SessionSnapshot().empty());
    // A new stream with that session is refused.
    auto again = Watch();
    EXPECT_EQ(test::TextBody(again->ReadToClose()), "sess_expired");
}

}  // namespace
}  // namespace remote

namespace remote {
namespace {

TEST_F(LiveStream, TheStatusEventsFollowEachPublishedChangeAndEndWithTheSession) {
    LoopbackClient events(port);
    ASSERT_TRUE(events.Send("GET /control?sessid=" + id + "&events=status HTTP/1.1\r\n\r\n"));
    std::string bytes;
    const auto has = [&](const std::string& text) {
        return events.ReadUntil(&bytes, [&](const std::string& b) { return b.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(has("data: " + kStatus + "\n\n")) << bytes;
    EXPECT_EQ(bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(bytes.find("Content-Type: text/event-stream\r\n"), std::string::npos);
    RemoteStatus status = test::TestDashboard::DigitalZoomStatus();
    status.zoom_percent = 150;
    PublishRemoteStatus(status);
    ASSERT_TRUE(has("data: pantilt=disabled&zoom=digital:150&focus=disabled&rec=disabled&snap=enabled\n\n"));
    SetPassword("changed");
    ASSERT_TRUE(has("event: sess_expired\ndata: sess_expired\n\n"));
    EXPECT_TRUE(events.ClosedByServer());
}

}  // namespace
}  // namespace remote
