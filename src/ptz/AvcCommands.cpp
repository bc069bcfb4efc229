/*
 * Builds short AV/C byte commands, sends them through the camcorder's external transport and reads
 * answers back from the same buffer. Control commands need only a call that succeeds, while status
 * queries also check that the answer reached the byte they want before they read it. The tape's
 * record mode goes through the transport's own mode calls instead of raw bytes. The last two
 * functions decide whether a capture device qualifies: a DV output pin first, then a transport
 * that reports zoom.
 */
#include "ptz/AvcCommands.h"

#include <initializer_list>
#include <vector>

#include "platform/firewire/AvcProtocol.h"
#include "platform/media/ComPtr.h"
#include "ptz/AvcCommand.h"
#include "video/DeviceEnumeration.h"

using namespace platform;
using namespace platform::firewire;

namespace {

// A DV subtype carries its four-character code in the first field of the GUID, and the code is
// case sensitive as a number, so both spellings are compared.
constexpr std::uint32_t kFourccDvLower = MakeFourcc('d', 'v', 's', 'd');
constexpr std::uint32_t kFourccDvUpper = MakeFourcc('D', 'V', 'S', 'D');
// The operand byte of the auto focus status answer.
constexpr std::size_t kAutoFocusByte = 3;

AvcCommand MakeCommand(std::initializer_list<std::uint8_t> bytes) {
    AvcCommand cmd;
    // The loop does not check the size: a command may have at most AvcCommand::kMaxLength bytes.
    for (std::uint8_t b : bytes) cmd.data[cmd.length++] = b;
    return cmd;
}

// Afterwards cmd.length counts the response bytes the camcorder wrote; past
// them the buffer still holds the command's own bytes.
HRESULT Send(IAMExtTransport* transport, AvcCommand& cmd) {
    std::int32_t length = cmd.length;
    const HRESULT hr = transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd.data);
    // Keeps the count within the command's own length, which Answered relies on: for a four-byte
    // command, -1 becomes 0, 3 stays 3 and 9 becomes 4.
    cmd.length = length < 0 ? 0 : (length < cmd.length ? length : cmd.length);
    return hr;
}

// Byte 3 counts as answered only from a length of 4 upwards.
bool Answered(const AvcCommand& cmd, std::size_t index) { return static_cast<std::size_t>(cmd.length) > index; }

std::uint8_t DirectionOperand(int direction) {
    if (direction > 0) return kMotionForward;
    if (direction < 0) return kMotionReverse;
    return kMotionStop;
}

bool Control(IAMExtTransport* transport, std::uint8_t opcode, std::uint8_t operand) {
    if (!transport) return false;
    AvcCommand cmd = MakeCommand({kCtypeControl, kSubunitCamera, opcode, operand});
    // Only S_OK counts as sent; another success code such as S_FALSE gives false.
    return Send(transport, cmd) == S_OK;
}

}  // namespace

bool AvcZoom(IAMExtTransport* transport, int direction) { return Control(transport, kOpZoom, DirectionOperand(direction)); }

bool AvcFocus(IAMExtTransport* transport, int direction) { return Control(transport, kOpFocus, DirectionOperand(direction)); }

bool AvcSetAutoFocus(IAMExtTransport* transport, bool on) {
    return Control(transport, kOpAutoFocus, on ? kAutoFocusOn : kAutoFocusOff);
}

bool AvcGetAutoFocus(IAMExtTransport* transport) {
    if (!transport) return false;
    AvcCommand cmd = MakeCommand({kCtypeStatus, kSubunitCamera, kOpAutoFocus, kStatusQuery});
    // The length is tested before the byte is read, because a short answer leaves the query's own
    // operand there, which must not be taken for the camcorder's state.
    return Send(transport, cmd) == S_OK && Answered(cmd, kAutoFocusByte) && cmd.data[kAutoFocusByte] == kAutoFocusOn;
}

bool AvcSupportsZoom(IAMExtTransport* transport) {
    if (!transport) return false;
    AvcCommand cmd = MakeCommand({kCtypeStatus, kSubunitCamera, kOpCapability, kStatusQuery, kStatusQuery, kStatusQuery});
    // Unlike the auto focus query, this accepts any success code; the length and the zoom bit then
    // decide.
    return SUCCEEDED(Send(transport, cmd)) && Answered(cmd, kCapabilityByte) &&
           (cmd.data[kCapabilityByte] & kCapabilityZoomBit) != 0;
}

bool SetRecordMode(IAMExtTransport* transport, bool on) {
    if (!transport) return false;
    return transport->put_Mode(on ? ED_MODE_RECORD : ED_MODE_RECORD_FREEZE) == S_OK;
}

bool GetRecordMode(IAMExtTransport* transport, int& state) {
    // Set before the first return, so a null transport, a failed call and an unknown mode all
    // leave -1. An unknown mode still returns true.
    state = -1;
    if (!transport) return false;
    std::int32_t mode = 0;
    if (FAILED(transport->get_Mode(&mode))) return false;
    if (mode == ED_MODE_RECORD) state = 1;
    if (mode == ED_MODE_RECORD_FREEZE) state = 0;
    return true;
}

bool HasDvOutput(IBaseFilter* filter) {
    if (!filter) return false;
    std::vector<ComPtr<IPin>> pins;
    if (FAILED(filter->EnumPins(&pins))) return false;
    for (const ComPtr<IPin>& pin : pins) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        std::vector<AM_MEDIA_TYPE> types;
        // A pin that cannot list its types is passed over, so it does not hide a DV type on a
        // later pin.
        if (FAILED(pin->EnumMediaTypes(&types))) continue;
        for (const AM_MEDIA_TYPE& mt : types)
            if (mt.subtype.Data1 == kFourccDvLower || mt.subtype.Data1 == kFourccDvUpper) return true;
    }
    return false;
}

bool SupportsOpticalZoom(const DeviceRecord& record) {
    const auto filter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(record, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
    if (!filter || !HasDvOutput(filter.get())) return false;
    const auto transport = filter.As<IAMExtTransport>();
    return transport && AvcSupportsZoom(transport.get());
}
