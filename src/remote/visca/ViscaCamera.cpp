#include "remote/visca/ViscaCamera.h"

#include <algorithm>

#include "platform/kernel/DebugTrace.h"
#include "platform/message/PresetMessage.h"
#include "platform/message/Window.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "remote/RemoteStatus.h"

namespace visca {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// VISCA memories count from 0; presets from kFirstPreset.
int PresetOfMemory(int memory) { return memory + kFirstPreset; }

// Two signed 16-bit halves in one message parameter, pan (or dx) low.
LPARAM Pack(int low, int high) {
    const auto l = static_cast<std::uint32_t>(static_cast<std::uint16_t>(low));
    const auto h = static_cast<std::uint32_t>(static_cast<std::uint16_t>(high));
    return static_cast<LPARAM>(l | h << 16);
}

int DriveStep(Direction direction, int speed) { return static_cast<int>(direction) * speed * kDrivePixelsPerSpeed; }

bool IsMemoryCommand(CommandKind kind) {
    return kind == CommandKind::MemorySet || kind == CommandKind::MemoryRecall || kind == CommandKind::MemoryReset;
}

}  // namespace

std::uint16_t ZoomPositionOfPercent(int percent) {
    const int span = (kTeleTenths - kWideTenths) * 10;
    const int above = std::clamp(percent - kWideTenths * 10, 0, span);
    return static_cast<std::uint16_t>(above * kZoomTele / span);
}

int ZoomTenthsOfPosition(std::uint16_t position) {
    const int span = kTeleTenths - kWideTenths;
    const int p = std::min<int>(position, kZoomTele);
    return kWideTenths + (p * span + kZoomTele / 2) / kZoomTele;
}

std::vector<Bytes> ViscaCamera::Handle(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return {};
    const auto command = ParseViscaPacket(data, size);
    if (!command) return {SyntaxError(SequenceOf(data, size))};
    switch (command->kind) {
    case CommandKind::Reset: return {ControlAcknowledge(command->sequence)};
    case CommandKind::InterfaceClear:
        StopAll();
        return {Completion(command->sequence)};
    case CommandKind::InquirePower:
    case CommandKind::InquireZoom:
    case CommandKind::InquirePanTilt: return {Answer(*command)};
    default: return {Acknowledge(command->sequence), Carry(*command)};
    }
}

std::vector<Bytes> ViscaCamera::HandleMessage(const std::uint8_t* message, std::size_t size) {
    if (!message || size == 0) return {};
    // Given the header a datagram would have, so that both forms take one road.
    const std::uint16_t type = size > 1 && message[1] == kInquiryMessage ? kTypeInquiry : kTypeCommand;
    Bytes datagram = Datagram(type, 0, Bytes(message, message + size));
    std::vector<Bytes> replies = Handle(datagram.data(), datagram.size());
    for (Bytes& reply : replies) reply.erase(reply.begin(), reply.begin() + kHeaderSize);
    return replies;
}

bool ViscaCamera::Allowed(const Command& command) const {
    const RemoteSettings settings = remote::ReadRemoteSettings();
    switch (command.kind) {
    case CommandKind::PanTiltDrive:
    case CommandKind::PanTiltHome: return settings.pan_tilt != 0;
    case CommandKind::ZoomDrive:
    case CommandKind::ZoomDirect: return settings.zoom != 0;
    // A preset both pans and zooms.
    default: return settings.pan_tilt != 0 && settings.zoom != 0;
    }
}

Bytes ViscaCamera::Carry(const Command& c) {
    const std::uint32_t sequence = c.sequence;
    if (!remote::DashboardWindow() || !Allowed(c)) return NotExecutable(sequence);
    switch (c.kind) {
    case CommandKind::PanTiltDrive:
        m_dx = DriveStep(c.pan, c.panSpeed);
        m_dy = DriveStep(c.tilt, c.tiltSpeed);
        // The first step goes at once; the ticks carry on from here.
        Tick();
        break;
    case CommandKind::PanTiltHome:
        m_dx = m_dy = 0;
        Deliver(platform::WM_DASH_PANTILT, remote::kPanTiltStep, remote::kPanTiltHome);
        break;
    case CommandKind::ZoomDrive: {
        const int button = c.zoom == Direction::Positive   ? remote::kZoomInButton
                           : c.zoom == Direction::Negative ? remote::kZoomOutButton
                                                           : 0;
        if (button != m_heldZoomButton) {
            ReleaseZoom();
            if (button != 0) Deliver(platform::WM_DASH_BUTTON, remote::kButtonPressed, button);
            m_heldZoomButton = button;
        }
        break;
    }
    case CommandKind::ZoomDirect: {
        ReleaseZoom();
        LRESULT ignored = 0;
        if (!SendToDashboard(platform::WM_DASH_ZOOMTO, static_cast<WPARAM>(ZoomTenthsOfPosition(c.zoomPosition)), 0,
                             &ignored))
            return NotExecutable(sequence);
        break;
    }
    default: {
        if (!IsMemoryCommand(c.kind)) return NotExecutable(sequence);
        // Presets stay until they are stored over; there is nothing to clear.
        if (c.kind == CommandKind::MemoryReset) return NotExecutable(sequence);
        const int number = PresetOfMemory(c.memory);
        if (!IsPresetNumber(number)) {
            platform::DebugTracef("VISCA: memory %d refused: %s (VISCA memories 0 to %d are presets 1 to %d)\n",
                                  c.memory, kPresetOutOfRangeText, kPresetCount - 1, kPresetCount);
            return NotExecutable(sequence);
        }
        const PresetAction action = c.kind == CommandKind::MemorySet ? PRESET_STORE : PRESET_RECALL;
        if (action == PRESET_RECALL) {
            ReleaseZoom();
            m_dx = m_dy = 0;
        }
        LRESULT answer = static_cast<LRESULT>(PresetResult::OutOfRange);
        if (!SendToDashboard(platform::WM_DASH_PRESET, action, number, &answer)) return NotExecutable(sequence);
        const auto result = static_cast<PresetResult>(answer);
        if (result != PresetResult::Done) {
            platform::DebugTracef("VISCA: memory %d (preset %d) refused: %s\n", c.memory, number,
                                  PresetResultText(result));
            return NotExecutable(sequence);
        }
        break;
    }
    }
    return Completion(sequence);
}

Bytes ViscaCamera::Answer(const Command& c) {
    switch (c.kind) {
    case CommandKind::InquirePower: return InquiryAnswer(c.sequence, PowerOnData());
    case CommandKind::InquireZoom: {
        // An optical zoom does not say where it is; the digital factor is what the status knows.
        const remote::RemoteStatus status = remote::ReadRemoteStatus();
        const int percent = status.zoom_kind == remote::kZoomKindDigital ? status.zoom_percent : kWideTenths * 10;
        return InquiryAnswer(c.sequence, ZoomPositionData(ZoomPositionOfPercent(percent)));
    }
    default: {
        LRESULT packed = 0;
        if (!remote::DashboardWindow() || !SendToDashboard(platform::WM_DASH_POSITION, 0, 0, &packed))
            return NotExecutable(c.sequence);
        const auto pan = static_cast<std::int16_t>(packed & 0xFFFF);
        const auto tilt = static_cast<std::int16_t>((static_cast<std::uint32_t>(packed) >> 16) & 0xFFFF);
        return InquiryAnswer(c.sequence, PanTiltPositionData(pan, tilt));
    }
    }
}

void ViscaCamera::Tick() {
    if (!Driving()) return;
    Deliver(platform::WM_DASH_PANTILT, remote::kPanTiltPadDrag, Pack(m_dx, m_dy));
}

void ViscaCamera::StopAll() {
    m_dx = m_dy = 0;
    ReleaseZoom();
}

void ViscaCamera::LetGo() {
    m_dx = m_dy = 0;
    if (m_heldZoomButton == 0) return;
    if (const platform::HWND dashboard = remote::DashboardWindow())
        platform::PostMessage(dashboard, platform::WM_DASH_BUTTON, remote::kButtonReleased, m_heldZoomButton);
    m_heldZoomButton = 0;
}

void ViscaCamera::ReleaseZoom() {
    if (m_heldZoomButton == 0) return;
    Deliver(platform::WM_DASH_BUTTON, remote::kButtonReleased, m_heldZoomButton);
    m_heldZoomButton = 0;
}

bool ViscaCamera::SendToDashboard(platform::UINT message, WPARAM first, LPARAM second, LRESULT* result) {
    const platform::HWND dashboard = remote::DashboardWindow();
    return dashboard && m_sends.Send(dashboard, message, first, second, result);
}

void ViscaCamera::Deliver(platform::UINT message, WPARAM first, LPARAM second) {
    LRESULT ignored = 0;
    SendToDashboard(message, first, second, &ignored);
}

}  // namespace visca
