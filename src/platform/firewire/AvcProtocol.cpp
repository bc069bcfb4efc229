/*
 * Translates between AV/C frames, bus quadlets, result codes and transport modes, without doing
 * any input or output. The kModes table serves both directions: TransportCommandForMode looks up a
 * mode to build a command, and ModeOfTransportState looks up an answer's opcode and operand to
 * find the mode.
 */
#include "platform/firewire/AvcProtocol.h"

#include "platform/media/IAMExtTransport.h"

namespace platform::firewire {
namespace {

// One row per transport mode the tape subunit can be put in and report.
struct ModeCommand {
    std::int32_t mode;
    std::uint8_t opcode;
    std::uint8_t operand;
};

// Opcode and operand identify a mode only together: operand 0x75 means record, play or fast
// forward depending on the opcode.
const ModeCommand kModes[] = {
    {ED_MODE_RECORD, kOpRecord, kRecordOn},       {ED_MODE_RECORD_FREEZE, kOpRecord, kRecordPause},
    {ED_MODE_PLAY, kOpPlay, kPlayForward},         {ED_MODE_FREEZE, kOpPlay, kPlayForwardPause},
    {ED_MODE_STOP, kOpWind, kWindStop},            {ED_MODE_FF, kOpWind, kWindFastForward},
    {ED_MODE_REW, kOpWind, kWindRewind},
};

}  // namespace

std::vector<Quadlet> PackQuadlets(const AvcBytes& frame) {
    // Rounds up, so 5 bytes take 2 quadlets. The bytes 00 20 C3 75 become 0x0020C375, and a fifth
    // byte lands in the top bits of the next quadlet.
    std::vector<Quadlet> out((frame.size() + kQuadletBytes - 1) / kQuadletBytes, 0);
    for (std::size_t i = 0; i < frame.size(); ++i)
        out[i / kQuadletBytes] |= Quadlet{frame[i]} << (8 * (kQuadletBytes - 1 - i % kQuadletBytes));
    return out;
}

AvcBytes UnpackQuadlets(const Quadlet* quadlets, std::size_t count, std::size_t length) {
    AvcBytes out;
    if (!quadlets) return out;
    // The result is bounded by both limits: 2 quadlets with length 5 give 5 bytes and drop the
    // padding.
    const std::size_t available = count * kQuadletBytes;
    out.reserve(length < available ? length : available);
    for (std::size_t i = 0; i < length && i < available; ++i)
        out.push_back(static_cast<std::uint8_t>(quadlets[i / kQuadletBytes] >> (8 * (kQuadletBytes - 1 - i % kQuadletBytes))));
    return out;
}

HRESULT ResultOfResponse(const AvcBytes& response) {
    if (response.empty()) return kHrNoResponse;
    switch (response[0]) {
        case kRespAccepted:
        case kRespStable:
        case kRespChanged:
            return S_OK;
        case kRespNotImplemented:
            return kHrNotImplemented;
        case kRespRejected:
            return kHrRejected;
        case kRespInterim:
            return kHrPending;
        // Takes in kRespInTransition as well as unknown codes.
        default:
            return E_FAIL;
    }
}

std::optional<AvcBytes> TransportCommandForMode(std::int32_t mode) {
    for (const ModeCommand& m : kModes)
        if (m.mode == mode) return AvcBytes{kCtypeControl, kSubunitTape, m.opcode, m.operand};
    return std::nullopt;
}

AvcBytes TransportStateQuery() { return {kCtypeStatus, kSubunitTape, kOpTransportState, kTransportStateQuery}; }

std::optional<std::int32_t> ModeOfTransportState(const AvcBytes& response) {
    // Operand byte 3 is read below, so shorter frames are turned away first.
    if (response.size() < 4) return std::nullopt;
    for (const ModeCommand& m : kModes)
        if (m.opcode == response[2] && m.operand == response[3]) return m.mode;
    // Reverse play and the play speeds other than forward still count as playing.
    if (response[2] == kOpPlay) return ED_MODE_PLAY;
    return std::nullopt;
}

}  // namespace platform::firewire
