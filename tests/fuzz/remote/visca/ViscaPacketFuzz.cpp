// One datagram from a PTZ controller, with any mix of the remote permissions
// and of the Dashboard's answer to a preset. Every reply is one whole
// datagram of the reply or control-reply type that names the input's
// sequence number; a datagram the parser refuses gets the one syntax error
// and reaches the Dashboard not at all; whatever does reach it is a message
// and value it knows, allowed by the permissions. A stand-in Dashboard on its
// own thread answers as the real one does in outline
// (tests/remote/TestDashboard.h).
// With kBareMessage the bytes are one bare message of the TCP form instead,
// and every reply must be a bare reply.
// Input: a flag byte, then the datagram (or the message).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/remote/PresetMessageCheck.h"
#include "platform/message/PresetMessage.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "remote/TestDashboard.h"
#include "remote/visca/ViscaCamera.h"
#include "remote/visca/ViscaMessage.h"

namespace {

// Flag bits.
constexpr std::uint8_t kPanTiltAllowed = 0x01;
constexpr std::uint8_t kZoomAllowed = 0x02;
constexpr std::uint8_t kPresetNotStored = 0x04;
constexpr std::uint8_t kBareMessage = 0x08;

void Check(bool condition) {
    if (!condition) std::abort();
}

RemoteSettings g_settings{};  // published once, changed in place per input

struct World {
    test::TestDashboard* dashboard;
    platform::SendGroup* sends;
};

World& TheWorld() {
    static World world = [] {
        remote::PublishRemoteSettings(&g_settings);
        return World{new test::TestDashboard(), new platform::SendGroup};
    }();
    return world;
}

std::int16_t Half(platform::LPARAM packed, int which) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(packed) >> (16 * which)) & 0xFFFF);
}

void CheckMessage(const test::DashMessage& m, const RemoteSettings& settings) {
    using namespace remote;
    switch (m.message) {
    case platform::WM_DASH_PANTILT:
        Check(settings.pan_tilt != 0);
        if (m.first == kPanTiltPadDrag) {
            const int dx = Half(m.second, 0), dy = Half(m.second, 1);
            Check(dx != 0 || dy != 0);
            Check(std::abs(dx) <= visca::kPanSpeedMax * visca::kDrivePixelsPerSpeed);
            Check(std::abs(dy) <= visca::kTiltSpeedMax * visca::kDrivePixelsPerSpeed);
        } else {
            Check(m.first == kPanTiltStep && m.second == kPanTiltHome);
        }
        break;
    case platform::WM_DASH_BUTTON:
        Check(settings.zoom != 0);
        Check(m.first == kButtonPressed || m.first == kButtonReleased);
        Check(m.second == kZoomInButton || m.second == kZoomOutButton);
        break;
    case platform::WM_DASH_ZOOMTO:
        Check(settings.zoom != 0 && m.first >= visca::kWideTenths && m.first <= visca::kTeleTenths);
        break;
    case platform::WM_DASH_PRESET:
        Check(test::IsAllowedPresetMessage(m, settings));
        break;
    case platform::WM_DASH_POSITION:
        Check(m.first == 0 && m.second == 0);
        break;
    default:
        Check(false);
    }
}

void CheckReply(const visca::Bytes& reply, std::uint32_t sequence) {
    const auto header = visca::ParseHeader(reply.data(), reply.size());
    Check(header.has_value());
    Check(header->sequence == sequence);
    if (header->type == visca::kTypeControlReply) {
        Check(header->length == 1);
        return;
    }
    Check(header->type == visca::kTypeReply);
    Check(header->length >= 3 && header->length <= visca::kLargestMessage);
    Check(reply[visca::kHeaderSize] == visca::kReplyAddress && reply.back() == visca::kTerminator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    World& world = TheWorld();
    const std::uint8_t flags = data[0];
    const std::uint8_t* datagram = data + 1;
    const std::size_t length = size - 1;

    g_settings.pan_tilt = (flags & kPanTiltAllowed) != 0;
    g_settings.zoom = (flags & kZoomAllowed) != 0;
    const RemoteSettings settings = remote::ReadRemoteSettings();
    world.dashboard->SetPresetAnswer(
        static_cast<int>((flags & kPresetNotStored) ? PresetResult::NotStored : PresetResult::Done));

    world.dashboard->Clear();
    visca::ViscaCamera camera(*world.sends);
    const bool bare = (flags & kBareMessage) != 0;
    const std::uint8_t* bytes = length ? datagram : nullptr;
    const std::vector<visca::Bytes> replies = bare ? camera.HandleMessage(bytes, length) : camera.Handle(bytes, length);
    // A drive's tick and the controller's going: the rest of a datagram's effects.
    camera.Tick();
    camera.StopAll();
    const std::vector<test::DashMessage> seen = world.dashboard->Drain();

    if (length == 0) {
        Check(replies.empty() && seen.empty());
        return 0;
    }
    Check(!replies.empty() && replies.size() <= 2);
    if (bare) {
        for (const visca::Bytes& reply : replies)
            Check(reply.size() >= 3 && reply.size() <= visca::kLargestMessage && reply.front() == visca::kReplyAddress &&
                  reply.back() == visca::kTerminator);
        for (const test::DashMessage& m : seen) CheckMessage(m, settings);
        return 0;
    }
    const std::uint32_t sequence = visca::SequenceOf(datagram, length);
    for (const visca::Bytes& reply : replies) CheckReply(reply, sequence);
    if (!visca::ParseViscaPacket(datagram, length)) {
        Check(replies.size() == 1 && replies[0] == visca::SyntaxError(sequence));
        Check(seen.empty());
    }
    for (const test::DashMessage& m : seen) CheckMessage(m, settings);
    return 0;
}
