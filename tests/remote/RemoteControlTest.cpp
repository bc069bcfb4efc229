// Control requests against a stand-in Dashboard: which messages arrive, in
// which order, under which permission, and the status and image replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "RemoteFixture.h"
#include "LoopbackClient.h"
#include "TestDashboard.h"
#include "platform/message/PresetMessage.h"
#include "remote/RemoteControl.h"

namespace remote {
namespace {

using platform::WM_DASH_BUTTON;
using platform::WM_DASH_GETIMAGE;
using platform::WM_DASH_MODE;
using platform::WM_DASH_PANTILT;
using platform::WM_DASH_ZOOMTO;
using test::DashMessage;
using namespace std::string_literals;

class RemoteCommands : public test::RemoteFixture {
protected:
    // The base set-up comes first, since Login() and Get() belong to that fixture.
    void SetUp() override {
        RemoteFixture::SetUp();
        id = Login();
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends requests with
        // a malformed id.
        ASSERT_EQ(id.size(), 16u);
    }

    // Runs the query and returns what reached the Dashboard.
    std::vector<DashMessage> Run(const std::string& query, std::string* body = nullptr) {
        // Dropping earlier messages first is what lets a test compare the result with the messages
        // of this one query. The query is appended straight after the id, so it has to begin with
        // '&'. Draining after the reply relies on the server having issued its messages before it
        // answers.
        dashboard.Clear();
        const std::string reply = Get("control?sessid=" + id + query);
        if (body) *body = reply;
        return dashboard.Drain();
    }

    test::TestDashboard dashboard;
    std::string id;
};

TEST_F(RemoteCommands, CommandTable) {
    const struct {
        const char* query;
        std::vector<DashMessage> messages;
    } cases[] = {
        {"&pan=%2B", {{WM_DASH_PANTILT, 0, 1}}},
        {"&pan=%2b", {{WM_DASH_PANTILT, 0, 1}}},
        {"&pan=+", {{WM_DASH_PANTILT, 0, 1}}},
        {"&pan=-", {{WM_DASH_PANTILT, 0, 0}}},
        {"&pan=0", {{WM_DASH_PANTILT, 0, 4}}},
        {"&pan=x", {}},
        {"&pan=-%2B", {{WM_DASH_PANTILT, 0, 1}, {WM_DASH_PANTILT, 0, 0}}},  // independent tests
        {"&tilt=%2B", {{WM_DASH_PANTILT, 0, 2}}},
        {"&tilt=-", {{WM_DASH_PANTILT, 0, 3}}},
        {"&pan=0&tilt=0", {{WM_DASH_PANTILT, 0, 4}, {WM_DASH_PANTILT, 0, 4}}},
        {"&tilt=-&pan=%2B", {{WM_DASH_PANTILT, 0, 1}, {WM_DASH_PANTILT, 0, 3}}},  // the order of the steps
        {"&pan_absolute=40", {}},
        {"&pan_absolute=-40&tilt_absolute=40", {{WM_DASH_PANTILT, 4, 0x0028FFD8}}},
        {"&pan_absolute=40&tilt_absolute=-40", {{WM_DASH_PANTILT, 4, static_cast<platform::LPARAM>(0xFFD80028u)}}},
        {"&pan_absolute=x&tilt_absolute=70000", {{WM_DASH_PANTILT, 4, static_cast<platform::LPARAM>(0x11700000u)}}},
        {"&aim_x=40&aim_y=-2", {{WM_DASH_PANTILT, 5, static_cast<platform::LPARAM>(0xFFFE0028u)}}},
        {"&aim_x=99999&aim_y=-99999", {{WM_DASH_PANTILT, 5, static_cast<platform::LPARAM>(0xF8800780u)}}},
        {"&aim_x=40", {}},
        {"&aim_x=0&aim_y=0", {}},
        {"&zoom_absolute=15", {{WM_DASH_ZOOMTO, 15, 0}}},
        {"&zoom_absolute=1", {{WM_DASH_ZOOMTO, 1, 0}}},
        {"&zoom_absolute=30", {{WM_DASH_ZOOMTO, 30, 0}}},
        {"&zoom_absolute=0", {}},
        {"&zoom_absolute=31", {}},
        {"&zoom=-", {{WM_DASH_BUTTON, 4, 1}}},
        {"&zoom=%2B", {{WM_DASH_BUTTON, 4, 2}}},
        {"&zoom=+", {{WM_DASH_BUTTON, 4, 2}}},
        {"&zoom=0", {{WM_DASH_BUTTON, 4, 3}}},
        {"&zoom=in", {}},
        {"&zoom_absolute=20&zoom=-", {{WM_DASH_ZOOMTO, 20, 0}, {WM_DASH_BUTTON, 4, 1}}},
        {"&focus=%2B", {{WM_DASH_BUTTON, 1, 8}, {WM_DASH_BUTTON, 2, 8}}},
        {"&focus=-", {{WM_DASH_BUTTON, 1, 7}, {WM_DASH_BUTTON, 2, 7}}},
        {"&focus=auto", {{WM_DASH_MODE, 0, 9}}},
        {"&focus=manual", {{WM_DASH_MODE, 1, 9}}},
        {"&focus=x", {}},
        {"&rec=start", {{WM_DASH_MODE, 0, 10}}},
        {"&rec=stop", {{WM_DASH_MODE, 1, 10}}},
        {"&rec=startstop", {{WM_DASH_MODE, 0, 10}}},
        {"&rec=go", {}},
        {"&framing=on", {{WM_DASH_MODE, 0, 11}}},
        {"&framing=off", {{WM_DASH_MODE, 1, 11}}},
        {"&framing=onward", {}},
        {"&framing=", {}},
        {"&focus=a&rec=stop&pan=-&tilt=%2B", {{WM_DASH_PANTILT, 0, 0}, {WM_DASH_PANTILT, 0, 2},
                                              {WM_DASH_MODE, 0, 9}, {WM_DASH_MODE, 1, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string body;
        EXPECT_EQ(Run(c.query, &body), c.messages);
        EXPECT_EQ(body.rfind("pantilt=", 0), 0u) << body;
    }
}

// The session id and the command travel in the body, and the request states no Content-Length.
// With jsfunc the usual status text becomes the string argument of a call to the named function,
// inside an HTML page.
TEST_F(RemoteCommands, PostedPanBodyWithScriptReply) {
    dashboard.Clear();
    const std::string reply = test::TextBody(
        Request("POST /control HTTP/1.1\r\nHost: cam\r\n\r\nsessid=" + id + "&pan=%2B&jsfunc=top.Main.ControlResult"));
    EXPECT_EQ(dashboard.Drain(), (std::vector<DashMessage>{{WM_DASH_PANTILT, 0, 1}}));
    EXPECT_EQ(reply,
              "<HTML>\r\n<TITLE>Vistrelo</TITLE>\r\n<BODY>\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n"
              "top.Main.ControlResult(\"pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled"
              "&snap=enabled\");\r\n//-->\r\n</SCRIPT>\r\n</BODY>\r\n</HTML>\r\n\r\n");
}

// Each reply must already show the zoom its own request asked for: 15 reads as digital:150, and
// the "+" step that follows adds 10 to make 160. The second half depends on the state the first
// one left.
TEST_F(RemoteCommands, SynchronousZoomShowsInTheStatus) {
    std::string body;
    Run("&zoom_absolute=15", &body);
    EXPECT_EQ(body, "pantilt=disabled&zoom=digital:150&focus=disabled&rec=disabled&snap=enabled");
    Run("&zoom=%2B", &body);
    EXPECT_EQ(body, "pantilt=disabled&zoom=digital:160&focus=disabled&rec=disabled&snap=enabled");
}

TEST_F(RemoteCommands, PermissionsGateEachCommand) {
    const std::string everything =
        "&pan=%2B&tilt=-&pan_absolute=1&tilt_absolute=2&zoom_absolute=5&zoom=-&focus=%2B&focus=a&rec=start"
        "&snap=getimage.jpg";
    const struct {
        // A pointer to member lets one loop switch a different permission off in each pass.
        std::uint32_t RemoteSettings::*flag;
        std::vector<platform::UINT> gone;
    } cases[] = {
        {&RemoteSettings::pan_tilt, {WM_DASH_PANTILT}},
        {&RemoteSettings::zoom, {WM_DASH_ZOOMTO, WM_DASH_BUTTON}},
        {&RemoteSettings::focus, {WM_DASH_BUTTON, WM_DASH_MODE}},
        {&RemoteSettings::rec, {WM_DASH_MODE}},
        {&RemoteSettings::snap, {WM_DASH_GETIMAGE}},
    };
    for (const auto& c : cases) {
        settings.*c.flag = 0;
        std::string body;
        const std::vector<DashMessage> messages = Run(everything, &body);
        // Restored before the checks, so the next pass again has just one permission off.
        settings.*c.flag = 1;
        for (const DashMessage& m : messages) {
            for (platform::UINT message : c.gone) {
                if (m.message != message) continue;
                // Zoom and focus share WM_DASH_BUTTON; tell them apart by the first parameter.
                const bool zoomButton = m.message == WM_DASH_BUTTON && m.first == 4;
                // Skips buttons that belong to the other command. With zoom off, a button with
                // first == 1 is focus and is allowed, while first == 4 falls through to the
                // failure. With focus off it is the other way round.
                if (m.message == WM_DASH_BUTTON && (c.flag == &RemoteSettings::zoom) != zoomButton) continue;
                // WM_DASH_MODE is shared as well: second is 10 for rec and 9 for focus, so with
                // rec off only a 10 is an error, and with focus off only a 9.
                if (m.message == WM_DASH_MODE && (c.flag == &RemoteSettings::rec) != (m.second == 10)) continue;
                ADD_FAILURE() << "message 0x" << std::hex << m.message << " despite the permission being off";
            }
        }
        // Without the snap permission the image request is ignored and the status answered.
        if (c.flag == &RemoteSettings::snap) {
            // The other passes leave snap permitted, and there the query asks for an image instead
            // of a status, so the prefix is checked in this pass alone.
            EXPECT_EQ(body.rfind("pantilt=", 0), 0u) << body;
        }
    }
}

TEST_F(RemoteCommands, FramingNeedsBothThePanTiltAndTheZoomPermission) {
    const std::vector<DashMessage> on{{WM_DASH_MODE, 0, 11}};
    EXPECT_EQ(Run("&framing=on", nullptr), on);
    settings.pan_tilt = 0;
    EXPECT_TRUE(Run("&framing=on", nullptr).empty());
    settings.pan_tilt = 1;
    settings.zoom = 0;
    EXPECT_TRUE(Run("&framing=on", nullptr).empty());
}

TEST_F(RemoteCommands, PresetKeysStoreAndRecallAndRefuseOtherNumbers) {
    using platform::WM_DASH_PRESET;
    const std::string status = "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled";
    const std::string refused = "&preset=There is no such preset: presets are numbered 1 to 9.";
    const struct {
        const char* query;
        std::vector<DashMessage> messages;
        std::string reply;
    } cases[] = {
        {"&preset_store=1", {{WM_DASH_PRESET, 1, 1}}, status + "&preset=ok"},
        {"&preset_recall=9", {{WM_DASH_PRESET, 2, 9}}, status + "&preset=ok"},
        {"&preset_recall=0", {}, status + refused},
        {"&preset_recall=10", {}, status + refused},
        {"&preset_store=-3", {}, status + refused},
        {"&preset_store=3x", {}, status + refused},
        {"&preset_recall=", {}, status + refused},
        {"&preset_recall=00000000001", {}, status + refused},
        {"&pan=%2B", {{platform::WM_DASH_PANTILT, 0, 1}}, status},  // no preset key: the reply as it always was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string body;
        EXPECT_EQ(Run(c.query, &body), c.messages);
        EXPECT_EQ(body, c.reply);
    }
    dashboard.SetPresetAnswer(static_cast<int>(PresetResult::NotStored));
    std::string body;
    Run("&preset_recall=4", &body);
    EXPECT_EQ(body, status + "&preset=That preset has not been stored yet.");
    settings.zoom = 0;
    EXPECT_TRUE(Run("&preset_recall=4", &body).empty()) << "a preset zooms, so it needs the zoom permission";
    EXPECT_EQ(body, "pantilt=disabled&zoom=disabled&focus=disabled&rec=disabled&snap=enabled");
}

TEST_F(RemoteCommands, AllPermissionsOff) {
    settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 0;
    std::string body;
    EXPECT_TRUE(Run("&pan=%2B&zoom=-&zoom_absolute=3&focus=m&rec=start&snap=getimage.jpg", &body).empty());
    // A missing permission shows in the status too: zoom reads disabled here, not digital with a
    // number.
    EXPECT_EQ(body, "pantilt=disabled&zoom=disabled&focus=disabled&rec=disabled&snap=disabled");
}

// The rows also pin down how odd values read. In the last one pan/tilt 5 and snap 3 count as
// enabled, focus 7 as manual and rec 9 as stopped. The rec permission overrides the state, so
// state 2 reads disabled in the second row, and the zoom number appears only for digital zoom.
TEST_F(RemoteCommands, StatusTable) {
    const struct {
        RemoteStatus status;
        std::uint32_t rec;
        const char* text;
    } cases[] = {
        {{0, 1, 100, 0, 0, 1}, 1, "pantilt=disabled&zoom=digital:100&focus=disabled&rec=disabled&snap=enabled"},
        {{1, 2, 100, 1, 2, 1}, 0, "pantilt=enabled&zoom=optical&focus=auto&rec=disabled&snap=enabled"},
        {{1, 2, 100, 2, 1, 0}, 1, "pantilt=enabled&zoom=optical&focus=manual&rec=started&snap=disabled"},
        {{0, 0, 250, 0, 2, 0}, 1, "pantilt=disabled&zoom=disabled&focus=disabled&rec=stopped&snap=disabled"},
        {{5, 1, 37, 7, 9, 3}, 1, "pantilt=enabled&zoom=digital:37&focus=manual&rec=stopped&snap=enabled"},
    };
    for (const auto& c : cases) {
        settings.rec = c.rec;
        EXPECT_EQ(BuildStatusText(c.status, settings), c.text);
        // The text is checked twice, built directly and then through a request, which reads the
        // published status. Publishing therefore has to come before Control().
        PublishRemoteStatus(c.status);
        EXPECT_EQ(Control(id), c.text);
    }
}

// With no window published, even an image request falls back to the status and not to a 404.
TEST_F(RemoteCommands, NoDashboardMeansStatusOnly) {
    PublishDashboardWindow(nullptr);
    std::string body;
    EXPECT_TRUE(Run("&pan=%2B&zoom=-&snap=getimage.jpg", &body).empty());
    EXPECT_EQ(body.rfind("pantilt=", 0), 0u) << body;
}

TEST_F(RemoteCommands, ImageRequest) {
    const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0x10, 0xFF, 0xD9};
    dashboard.SetImage(jpeg);
    const std::string reply = Request("GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nServer: Vistrelo\r\nAccept-Ranges: bytes\r\nContent-Length: 9\r\n"
                     "Connection: Close\r\nContent-Type: image/jpeg\r\n\r\n" +
                         std::string(jpeg.begin(), jpeg.end()));
    const std::vector<DashMessage> messages = dashboard.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_DASH_GETIMAGE);
    EXPECT_EQ(messages[0].first, 0u);
    EXPECT_EQ(messages[0].second, reinterpret_cast<platform::LPARAM>(ImageBuffer()));

    // The request's other commands are carried out too; no status follows the image.
    dashboard.Clear();
    clock->AdvanceMs(remote::kDefaultImageFrameIntervalMs);  // past the shared image
    const std::string both = Request("GET /control?sessid=" + id + "&snap=getimage.jpg&pan=0 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(both.find("pantilt="), std::string::npos);
    // The posted step and the sent image request meet in the Dashboard's queue,
    // which serves sends first; both must arrive.
    const std::vector<DashMessage> mixed = dashboard.Drain();
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_NE(std::find(mixed.begin(), mixed.end(), DashMessage{WM_DASH_PANTILT, 0, 4}), mixed.end());

    dashboard.SetImage({});
    clock->AdvanceMs(remote::kDefaultImageFrameIntervalMs);
    EXPECT_EQ(Request("GET /control?sessid=" + id + "&snap=xgetimage.jpgx HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 10\r\nConnection: Close\r\n"
              "Content-Type: text/html\r\n\r\nnot found\0"s);
}

TEST_F(RemoteCommands, ExpiredSessionSendsNothingToTheDashboard) {
    std::string body;
    dashboard.Clear();
    // An unknown id must stop the pan command before it is carried out, and the script function
    // receives the expiry notice in place of a status.
    body = Get("control?sessid=deadbeef&pan=%2B&jsfunc=f");
    EXPECT_TRUE(dashboard.Drain().empty());
    EXPECT_NE(body.find("f(\"sess_expired\");"), std::string::npos) << body;
}

TEST_F(RemoteCommands, ImageRequestsAreSerialised) {
    std::vector<unsigned char> jpeg(50000);
    // Neighbouring bytes differ, so a lost byte or a mixture of two replies spoils the comparison.
    for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<unsigned char>(i * 7);
    dashboard.SetImage(jpeg);
    const std::string expected(jpeg.begin(), jpeg.end());
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const std::string reply =
                    Request("GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n");
                // The length test comes first because the subtraction is unsigned and would wrap
                // for a reply shorter than the image.
                if (reply.size() > expected.size() && reply.compare(reply.size() - expected.size(), expected.size(), expected) == 0) ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 16 threads with 10 requests each. The clock stands still here, so replies may share an
    // encoding; what counts is that each one is whole.
    EXPECT_EQ(good.load(), 160);
}

namespace {

// The number shifts the whole pattern, so images with different numbers can be told apart: byte 2
// is 14 + 13 = 27 for number 1 and 40 for number 2. The size must be at least 4, or the start and
// end markers would overlap or fall outside the vector.
std::vector<unsigned char> NumberedJpeg(int number, std::size_t size) {
    std::vector<unsigned char> jpeg(size);
    for (std::size_t i = 0; i < size; ++i) jpeg[i] = static_cast<unsigned char>(i * 7 + number * 13);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[size - 2] = 0xFF, jpeg[size - 1] = 0xD9;
    return jpeg;
}

// The reply must be strictly longer than the body, since headers precede it; this also keeps the
// unsigned subtraction from wrapping.
bool EndsWith(const std::string& reply, const std::vector<unsigned char>& body) {
    const std::string expected(body.begin(), body.end());
    return reply.size() > expected.size() &&
           reply.compare(reply.size() - expected.size(), expected.size(), expected) == 0;
}

std::size_t ImageRequestsSeen(const std::vector<DashMessage>& messages) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const DashMessage& m) {
        return m.message == WM_DASH_GETIMAGE;
    }));
}

}  // namespace

// Viewers that ask while the Dashboard encodes wait for that encoding and all
// get its whole JPEG; so do those who ask within a frame interval after it.
// Later than that, the next request encodes afresh.
TEST_F(RemoteCommands, ConcurrentImageRequestsShareOneEncoding) {
    constexpr int kViewers = 16;
    const std::vector<unsigned char> first = NumberedJpeg(1, 60000);
    dashboard.SetImage(first);
    dashboard.Clear();
    dashboard.HoldImageRequests();
    const std::string request = "GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n";
    std::vector<std::string> replies(kViewers);
    std::vector<std::thread> viewers;
    viewers.emplace_back([&] { replies[0] = Request(request); });
    ASSERT_TRUE(dashboard.Entered().Wait(test::kReplyLimitMs));
    for (int v = 1; v < kViewers; ++v) viewers.emplace_back([&, v] { replies[v] = Request(request); });
    // Every other viewer is waiting for the encoding under way.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kReplyLimitMs);
    while (remote::ServerImage().Waiting() < kViewers - 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(remote::ServerImage().Waiting(), kViewers - 1);
    dashboard.Release();
    for (std::thread& viewer : viewers) viewer.join();
    for (int v = 0; v < kViewers; ++v) EXPECT_TRUE(EndsWith(replies[v], first)) << "viewer " << v;
    EXPECT_EQ(ImageRequestsSeen(dashboard.Drain()), 1u);

    // Within the frame interval the same bytes serve; after it a new frame is encoded.
    dashboard.SetImage(NumberedJpeg(2, 60000));
    clock->AdvanceMs(remote::kDefaultImageFrameIntervalMs - 1);
    EXPECT_TRUE(EndsWith(Request(request), first));
    EXPECT_EQ(ImageRequestsSeen(dashboard.Drain()), 1u);
    clock->AdvanceMs(1);
    EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(2, 60000)));
    EXPECT_EQ(ImageRequestsSeen(dashboard.Drain()), 2u);
}

// One viewer who asks once a frame interval or less often gets a fresh
// encoding every time, and a failed one is not kept.
TEST_F(RemoteCommands, ASingleViewerGetsAFreshImageEveryTime) {
    const std::string request = "GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n";
    dashboard.Clear();
    for (int frame = 0; frame < 4; ++frame) {
        clock->AdvanceMs(remote::kDefaultImageFrameIntervalMs);
        dashboard.SetImage(NumberedJpeg(frame, 2000 + frame));
        EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(frame, 2000 + frame))) << "frame " << frame;
    }
    EXPECT_EQ(ImageRequestsSeen(dashboard.Drain()), 4u);
    dashboard.SetImage({});
    clock->AdvanceMs(remote::kDefaultImageFrameIntervalMs);
    EXPECT_NE(Request(request).find("404 Not Found"), std::string::npos);
    dashboard.SetImage(NumberedJpeg(9, 3000));
    EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(9, 3000)));  // same tick: the failure was not shared
}

// The camera's frame interval as the capture format states it (100 ns units)
// becomes the time an encoding is shared.
TEST(ImageFrameInterval, FromTheCaptureFormat) {
    // Dividing by 10000 turns 100 ns units into milliseconds: 666666 gives 66. Zero and negative
    // times take the default, and results outside the limits are clamped: 1000000000 would be
    // 100000 ms and becomes the maximum.
    const struct {
        std::int64_t frameTime;
        std::uint32_t ms;
    } cases[] = {
        {666666, 66},                // 15 frames a second, rounded down
        {333333, 33},                // 30
        {400000, 40},                // 25
        {0, remote::kDefaultImageFrameIntervalMs},  // the format states none
        {-1, remote::kDefaultImageFrameIntervalMs},
        {10000, remote::kMinImageFrameIntervalMs},  // 1000 frames a second
        {1000000000, remote::kMaxImageFrameIntervalMs},  // one frame in 100 s
    };
    for (const auto& c : cases) EXPECT_EQ(remote::ImageFrameIntervalMs(c.frameTime), c.ms) << c.frameTime;
}

TEST_F(RemoteCommands, AnEncodingIsSharedForTheCamerasFrameInterval) {
    const std::string request = "GET /control?sessid=" + id + "&snap=getimage.jpg HTTP/1.1\r\n\r\n";
    remote::ServerImage().SetFrameInterval(remote::ImageFrameIntervalMs(666666));
    dashboard.Clear();
    dashboard.SetImage(NumberedJpeg(1, 3000));
    EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(1, 3000)));
    dashboard.SetImage(NumberedJpeg(2, 3000));
    clock->AdvanceMs(65);
    EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(1, 3000)));
    clock->AdvanceMs(1);
    EXPECT_TRUE(EndsWith(Request(request), NumberedJpeg(2, 3000)));
    EXPECT_EQ(ImageRequestsSeen(dashboard.Drain()), 2u);
    remote::ServerImage().SetFrameInterval(remote::kDefaultImageFrameIntervalMs);
}

TEST_F(RemoteCommands, ConcurrentControlRequestsFromManyThreads) {
    constexpr int kThreads = 16;
    constexpr int kRequests = 25;
    std::vector<std::thread> threads;
    std::atomic<int> statusReplies{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRequests; ++i) {
                // Every request carries two commands, and a reply counts only if it starts with
                // the status.
                if (Control(id, "&pan=%2B&zoom_absolute=10").rfind("pantilt=", 0) == 0) ++statusReplies;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(statusReplies.load(), kThreads * kRequests);
    std::size_t pans = 0, zooms = 0;
    // Drained after the joins, when every request has been answered. 16 threads with 25 requests
    // make 400 of each message, so none may be lost, merged or doubled under load.
    for (const DashMessage& m : dashboard.Drain()) {
        if (m == DashMessage{WM_DASH_PANTILT, 0, 1}) ++pans;
        if (m == DashMessage{WM_DASH_ZOOMTO, 10, 0}) ++zooms;
    }
    EXPECT_EQ(pans, static_cast<std::size_t>(kThreads * kRequests));
    EXPECT_EQ(zooms, static_cast<std::size_t>(kThreads * kRequests));
}

}  // namespace
}  // namespace remote
