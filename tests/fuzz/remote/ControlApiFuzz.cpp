// The control API after a successful login: any parameter text after a live
// session id, as a GET query or a POST body, with any mix of the remote
// permissions and of the Dashboard's status. Commands may reach the
// Dashboard only as the messages and values it knows, and only those the
// permissions allow; the session stays valid; the reply is one well-formed
// HTTP reply. A stand-in Dashboard on its own thread answers as the real one
// does in outline (tests/remote/TestDashboard.h).
// Input: a flag byte, a status byte, then the parameter text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/remote/PresetMessageCheck.h"
#include "platform/message/PresetMessage.h"
#include "platform/testing/ManualClock.h"
#include "remote/HttpConstants.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "remote/SessionTable.h"
#include "remote/_session.h"
#include "remote/simple_http_server.h"
#include "remote/TestDashboard.h"

namespace {

constexpr const char* kPassword = "fuzz-secret";
constexpr const char* kPeer = "10.0.0.9";
constexpr const char* kNoWebFolder = "/nonexistent-web-folder";

// Flag bits.
constexpr std::uint8_t kAsPost = 0x01;
constexpr std::uint8_t kPanTiltAllowed = 0x02;
constexpr std::uint8_t kZoomAllowed = 0x04;
constexpr std::uint8_t kFocusAllowed = 0x08;
constexpr std::uint8_t kRecAllowed = 0x10;
constexpr std::uint8_t kSnapAllowed = 0x20;
constexpr unsigned kImageShift = 6;  // two bits: the size of the picture the Dashboard has

const std::size_t kImageSizes[] = {0, 1, 4096, remote::kImageBufferSize};

void Check(bool condition) {
    if (!condition) std::abort();
}

// Sessions never age here: the program clock stands still. Every wait of the
// control API ends by an answer of the stand-in Dashboard, never by its time.
platform::testing::ManualClock& StillClock() {
    static auto* clock = new platform::testing::ManualClock;
    return *clock;
}

class Sink final : public remote::ISocket {
public:
    long Send(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return static_cast<long>(size);
    }
    std::string bytes;
};

std::string Handle(const std::string& request) {
    Sink sink;
    remote::simple_http_server::HandleRequest(sink, kPeer, request, kNoWebFolder);
    return sink.bytes;
}

RemoteSettings g_settings{};  // published once, changed in place per input

struct World {
    test::TestDashboard* dashboard;
    std::string sessionId;
};

World& TheWorld() {
    static World world = [] {
        StillClock();
        g_settings.port = 9000;
        g_settings.server = 1;
        std::strncpy(g_settings.password, kPassword, sizeof g_settings.password - 1);
        remote::PublishRemoteSettings(&g_settings);
        World made{new test::TestDashboard(), std::string()};
        const std::string reply =
            Handle("GET /login?user=&password=" + remote::Md5Hex(kPassword) + " HTTP/1.1\r\nHost: cam\r\n\r\n");
        const std::size_t at = reply.find("\r\n\r\nsessid=");
        if (at == std::string::npos) __builtin_trap();
        made.sessionId = std::string(reply.c_str() + at + 11);
        if (made.sessionId.size() != 2 * remote::kSessionIdRandomBytes) __builtin_trap();
        return made;
    }();
    return world;
}

bool SessionAlive(const std::string& id) {
    for (const remote::_session& session : remote::SessionSnapshot())
        if (id == session.id) return true;
    return false;
}

// Every message the Dashboard got must be one it knows, allowed by the settings.
void CheckMessage(const test::DashMessage& m, const RemoteSettings& settings) {
    using namespace remote;
    switch (m.message) {
        case platform::WM_DASH_PANTILT:
            Check(settings.pan_tilt != 0);
            if (m.first == kPanTiltAim) {
                const auto dx = static_cast<std::int16_t>(m.second & 0xFFFF);
                const auto dy = static_cast<std::int16_t>((static_cast<std::uint32_t>(m.second) >> 16) & 0xFFFF);
                Check((dx != 0 || dy != 0) && dx >= -kMaxAimOffset && dx <= kMaxAimOffset && dy >= -kMaxAimOffset &&
                      dy <= kMaxAimOffset);
                break;
            }
            Check(m.first == kPanTiltAbsolute || (m.first == kPanTiltStep && m.second >= 0 && m.second <= kPanTiltHome));
            break;
        case platform::WM_DASH_ZOOMTO:
            Check(settings.zoom != 0 && m.first >= kZoomToMin && m.first <= kZoomToMax);
            break;
        case platform::WM_DASH_BUTTON:
            if (m.first == kButtonRemoteZoom) {
                Check(settings.zoom != 0 && m.second >= kRemoteZoomOut && m.second <= kRemoteZoomHome);
            } else {
                Check(settings.focus != 0 && (m.first == kButtonPressed || m.first == kButtonReleased));
                Check(m.second == kFocusNearButton || m.second == kFocusFarButton);
            }
            break;
        case platform::WM_DASH_MODE:
            Check(m.first == 0 || m.first == 1);
            if (m.second == kModeFocus) Check(settings.focus != 0);
            else if (m.second == kModeRecord) Check(settings.rec != 0);
            else Check(m.second == kModeFraming && settings.pan_tilt != 0 && settings.zoom != 0);
            break;
        case platform::WM_DASH_PRESET:
            Check(test::IsAllowedPresetMessage(m, settings));
            break;
        case platform::WM_DASH_GETIMAGE:
            Check(settings.snap != 0);
            break;
        case platform::WM_DASH_POSITION:
            // Asked by PTZ controllers only; the web remote has no key for it.
            Check(false);
            break;
        default:
            Check(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    World& world = TheWorld();
    const std::uint8_t flags = data[0];
    const std::uint8_t state = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    g_settings.pan_tilt = (flags & kPanTiltAllowed) != 0;
    g_settings.zoom = (flags & kZoomAllowed) != 0;
    g_settings.focus = (flags & kFocusAllowed) != 0;
    g_settings.rec = (flags & kRecAllowed) != 0;
    g_settings.snap = (flags & kSnapAllowed) != 0;
    const RemoteSettings settings = remote::ReadRemoteSettings();

    remote::RemoteStatus status;
    status.pantilt = state & 1;
    status.zoom_kind = (state >> 1) % 3;
    status.zoom_percent = 100 + state;
    status.focus = (state >> 3) % 3;
    status.rec = (state >> 5) % 3;
    status.snap = (state >> 7) & 1;
    remote::PublishRemoteStatus(status);
    const std::size_t imageSize = kImageSizes[flags >> kImageShift];
    world.dashboard->SetImage(std::vector<unsigned char>(imageSize, 0xD8));
    world.dashboard->Clear();

    const std::string params = "sessid=" + world.sessionId + "&" + text;
    const std::string request =
        flags & kAsPost
            ? "POST /control HTTP/1.1\r\nContent-Length: " + std::to_string(params.size()) + "\r\n\r\n" + params
            : "GET /control?" + params + " HTTP/1.1\r\nHost: cam\r\n\r\n";
    const std::string reply = Handle(request);

    bool imageAsked = false;
    for (const test::DashMessage& m : world.dashboard->Drain()) {
        CheckMessage(m, settings);
        imageAsked = imageAsked || m.message == platform::WM_DASH_GETIMAGE;
    }
    Check(SessionAlive(world.sessionId));

    // A request cut short (a line break or a zero byte in a GET query) gets
    // the not-found reply; every other one gets the status or the picture.
    Check(reply.rfind("HTTP/1.1 ", 0) == 0);
    // A picture goes out only with the permission; a request shortly after
    // another may get that one's picture without asking the Dashboard.
    const bool picture = reply.find("\r\nContent-Type: image/jpeg\r\n") != std::string::npos;
    // This connection cannot carry the live stream; only with the permission
    // for the picture is the stream asked for at all, and then refused.
    if (reply.find("&stream=") != std::string::npos) Check(settings.snap != 0);
    if (imageAsked && imageSize > 0) Check(picture && reply.size() > imageSize);
    if (picture) {
        Check(settings.snap != 0 && reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
    } else if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) {
        // The session held: the reply is the status, not "sess_expired".
        Check(reply.size() <= remote::kMaxTextReply);
        Check(reply.find(remote::BuildStatusText(remote::ReadRemoteStatus(), settings)) != std::string::npos);
    }
    return 0;
}
