#pragma once
// The AV/C byte rules shared by the camcorder transport, the FireWire bus
// channel and the simulated camcorder: frame layout, response codes, the
// quadlet packing of the FCP registers, and the mapping between transport
// modes and the tape subunit's commands.
//
// A frame is byte 0 command type (or response code), byte 1 subunit address
// (type << 3 | id), byte 2 opcode, then operands. Frames travel over the bus
// as big-endian quadlets, the last one padded with zero bytes.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/HResult.h"

namespace platform::firewire {

using AvcBytes = std::vector<std::uint8_t>;
using Quadlet = std::uint32_t;

// Frame limits: a type, an address and an opcode at least; the FCP
// register holds 512 bytes.
inline constexpr std::size_t kMinAvcFrame = 3;
inline constexpr std::size_t kMaxAvcFrame = 512;
inline constexpr std::size_t kQuadletBytes = 4;

// Command types (byte 0 of a command).
inline constexpr std::uint8_t kCtypeControl = 0x00;
inline constexpr std::uint8_t kCtypeStatus = 0x01;
inline constexpr std::uint8_t kCtypeSpecificInquiry = 0x02;
inline constexpr std::uint8_t kCtypeNotify = 0x03;
inline constexpr std::uint8_t kCtypeGeneralInquiry = 0x04;

// Response codes (byte 0 of a response).
inline constexpr std::uint8_t kRespNotImplemented = 0x08;
inline constexpr std::uint8_t kRespAccepted = 0x09;
inline constexpr std::uint8_t kRespRejected = 0x0A;
inline constexpr std::uint8_t kRespInTransition = 0x0B;
inline constexpr std::uint8_t kRespStable = 0x0C;  // also "implemented"
inline constexpr std::uint8_t kRespChanged = 0x0D;
inline constexpr std::uint8_t kRespInterim = 0x0F;

// Subunit addresses (type << 3 | id 0).
inline constexpr std::uint8_t kSubunitTape = 0x20;    // tape recorder/player, type 4
inline constexpr std::uint8_t kSubunitCamera = 0x38;  // camera, type 7
inline constexpr std::uint8_t kSubunitUnit = 0xFF;

// Camera subunit opcodes and operands.
inline constexpr std::uint8_t kOpFocus = 0xC1;
inline constexpr std::uint8_t kOpZoom = 0xC4;
inline constexpr std::uint8_t kOpAutoFocus = 0xC8;
inline constexpr std::uint8_t kOpCapability = 0x72;
inline constexpr std::uint8_t kMotionForward = 0x3F;  // zoom tele, focus far
inline constexpr std::uint8_t kMotionReverse = 0x41;  // zoom wide, focus near
inline constexpr std::uint8_t kMotionStop = 0x60;
inline constexpr std::uint8_t kAutoFocusOn = 0x00;
inline constexpr std::uint8_t kAutoFocusOff = 0x01;
inline constexpr std::uint8_t kStatusQuery = 0xFF;  // operand asked for by a status command
// Byte 4 of the capability response; the bit says the zoom command exists.
inline constexpr std::size_t kCapabilityByte = 4;
inline constexpr std::uint8_t kCapabilityZoomBit = 0x40;

// Tape subunit opcodes and operands.
inline constexpr std::uint8_t kOpRecord = 0xC2;
inline constexpr std::uint8_t kOpPlay = 0xC3;
inline constexpr std::uint8_t kOpWind = 0xC4;
inline constexpr std::uint8_t kOpTransportState = 0xD0;
inline constexpr std::uint8_t kRecordOn = 0x75;
inline constexpr std::uint8_t kRecordPause = 0x7D;
inline constexpr std::uint8_t kPlayForward = 0x75;
inline constexpr std::uint8_t kPlayForwardPause = 0x7D;
inline constexpr std::uint8_t kPlayReverse = 0x65;
inline constexpr std::uint8_t kWindStop = 0x60;
inline constexpr std::uint8_t kWindRewind = 0x65;
inline constexpr std::uint8_t kWindFastForward = 0x75;
inline constexpr std::uint8_t kTransportStateQuery = 0x7F;

// Results a transport gives for the camcorder's answers, in the numbers the
// camcorder driver of the original platform used (Win32 errors as HRESULTs).
inline constexpr HRESULT kHrNotImplemented = 0x80070032u;  // ERROR_NOT_SUPPORTED
inline constexpr HRESULT kHrRejected = 0x80070047u;        // ERROR_REQ_NOT_ACCEP
inline constexpr HRESULT kHrNoResponse = 0x800705B4u;      // ERROR_TIMEOUT
inline constexpr HRESULT kHrPending = 0x8000000Au;         // E_PENDING: an interim answer only

// The frame as FCP quadlets: byte 0 in the top bits of the first quadlet.
std::vector<Quadlet> PackQuadlets(const AvcBytes& frame);
// The first `length` bytes that `count` quadlets carry (fewer when they carry fewer).
AvcBytes UnpackQuadlets(const Quadlet* quadlets, std::size_t count, std::size_t length);

// What a transport reports for a response frame: S_OK for an accepted,
// stable or changed answer; an error for the rest and for an empty frame.
HRESULT ResultOfResponse(const AvcBytes& response);

// The tape subunit control command that puts the transport in `mode` (an
// ED_MODE_ value); none for a mode the tape subunit has no command for.
std::optional<AvcBytes> TransportCommandForMode(std::int32_t mode);
// The status command that asks for the transport state.
AvcBytes TransportStateQuery();
// The ED_MODE_ value of a transport state answer (opcode at byte 2, operand
// at byte 3); none when the frame names no known state.
std::optional<std::int32_t> ModeOfTransportState(const AvcBytes& response);

}  // namespace platform::firewire
