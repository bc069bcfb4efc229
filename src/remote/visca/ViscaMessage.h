#pragma once
// VISCA over IP as PTZ controllers speak it: every UDP datagram is an 8-byte
// header (payload type, payload length, sequence number, all big-endian)
// followed by one VISCA message that starts with the camera's address byte
// (0x81) and ends with 0xFF. ParseViscaPacket turns a datagram into one of
// the commands this program carries out; anything else is refused, and the
// caller answers it with the protocol's syntax error.
//
// Thread rule: none (pure functions). Lock rule: none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace visca {

using Bytes = std::vector<std::uint8_t>;

// The port Sony's cameras listen on; controllers default to it.
inline constexpr std::uint16_t kDefaultPort = 52381;
inline constexpr std::size_t kHeaderSize = 8;
// The longest VISCA message is 16 bytes; a datagram with more is not VISCA.
inline constexpr std::size_t kLargestMessage = 16;
inline constexpr std::size_t kLargestDatagram = kHeaderSize + kLargestMessage;

// Header payload types.
inline constexpr std::uint16_t kTypeCommand = 0x0100;
inline constexpr std::uint16_t kTypeInquiry = 0x0110;
inline constexpr std::uint16_t kTypeReply = 0x0111;
inline constexpr std::uint16_t kTypeControlCommand = 0x0200;
inline constexpr std::uint16_t kTypeControlReply = 0x0201;

inline constexpr std::uint8_t kCameraAddress = 0x81;  // from the controller to camera 1
inline constexpr std::uint8_t kReplyAddress = 0x90;   // from camera 1 to the controller
inline constexpr std::uint8_t kTerminator = 0xFF;

// The zoom position runs from the wide end 0 to the tele end 0x4000.
inline constexpr std::uint16_t kZoomWide = 0x0000;
inline constexpr std::uint16_t kZoomTele = 0x4000;
// Drive speeds as the protocol bounds them; zoom speeds 0 (slow) .. 7.
inline constexpr int kPanSpeedMax = 0x18;
inline constexpr int kTiltSpeedMax = 0x17;
inline constexpr int kZoomSpeedMax = 0x07;
// Memory numbers of the protocol; which of them exist is the camera's affair.
inline constexpr int kMemoryMax = 0x7F;

enum class Direction : std::int8_t { Negative = -1, Stop = 0, Positive = 1 };

enum class CommandKind {
    Reset,           // the control command that resets the sequence numbers
    InterfaceClear,  // empties the command buffers
    PanTiltDrive,    // pan (left negative) and tilt (down negative) at speeds, or stop
    PanTiltHome,
    ZoomDrive,       // tele positive, wide negative, or stop
    ZoomDirect,
    MemorySet,
    MemoryRecall,
    MemoryReset,
    InquirePower,
    InquireZoom,
    InquirePanTilt,
};

struct Command {
    CommandKind kind = CommandKind::Reset;
    std::uint32_t sequence = 0;
    Direction pan = Direction::Stop;
    Direction tilt = Direction::Stop;
    int panSpeed = 0;   // 1..kPanSpeedMax while panning
    int tiltSpeed = 0;  // 1..kTiltSpeedMax while tilting
    Direction zoom = Direction::Stop;
    int zoomSpeed = -1;  // 0..kZoomSpeedMax for the variable form, -1 for the standard one
    std::uint16_t zoomPosition = 0;
    int memory = 0;  // 0..kMemoryMax
};

// The header's fields, when the datagram has a whole header whose length
// matches the rest; used to answer even a message that does not parse.
struct Header {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::uint32_t sequence = 0;
};
std::optional<Header> ParseHeader(const std::uint8_t* data, std::size_t size);
// The header's sequence number, also when the rest is wrong; 0 without a whole header.
std::uint32_t SequenceOf(const std::uint8_t* data, std::size_t size);

// Nothing for a datagram that is not one of the commands above, well formed.
std::optional<Command> ParseViscaPacket(const std::uint8_t* data, std::size_t size);

// The second byte of a message: a command (81 01 ...) or an inquiry (81 09 ...).
inline constexpr std::uint8_t kCommandMessage = 0x01;
inline constexpr std::uint8_t kInquiryMessage = 0x09;

// A whole datagram: the header for `payload`, then the payload.
Bytes Datagram(std::uint16_t type, std::uint32_t sequence, const Bytes& payload);

// Replies, each a whole datagram with its header. `socket` is the command
// buffer number that the acknowledge and the completion name.
inline constexpr int kCommandSocket = 1;
Bytes Acknowledge(std::uint32_t sequence, int socket = kCommandSocket);
Bytes Completion(std::uint32_t sequence, int socket = kCommandSocket);
// An inquiry's answer: the completion with its data.
Bytes InquiryAnswer(std::uint32_t sequence, const Bytes& data);
Bytes SyntaxError(std::uint32_t sequence);
Bytes NotExecutable(std::uint32_t sequence, int socket = kCommandSocket);
Bytes ControlAcknowledge(std::uint32_t sequence);

// The inquiry answers' data: the power is on; positions as nibbles.
Bytes PowerOnData();
Bytes ZoomPositionData(std::uint16_t position);
Bytes PanTiltPositionData(std::int16_t pan, std::int16_t tilt);

}  // namespace visca
