#include "remote/visca/ViscaMessage.h"

namespace visca {
namespace {

constexpr std::uint8_t kAckBase = 0x40;
constexpr std::uint8_t kCompletionBase = 0x50;
constexpr std::uint8_t kErrorBase = 0x60;
constexpr std::uint8_t kErrorSyntax = 0x02;
constexpr std::uint8_t kErrorNotExecutable = 0x41;
constexpr std::uint8_t kPowerOn = 0x02;
constexpr std::uint8_t kControlReset = 0x01;

// Message bodies after the address byte: the kind of message (kCommandMessage,
// kInquiryMessage), then its category and code.
constexpr std::uint8_t kCategoryInterface = 0x00;
constexpr std::uint8_t kCategoryCamera = 0x04;
constexpr std::uint8_t kCategoryPanTilt = 0x06;
constexpr std::uint8_t kCodeInterfaceClear = 0x01;
constexpr std::uint8_t kCodePower = 0x00;
constexpr std::uint8_t kCodeZoom = 0x07;
constexpr std::uint8_t kCodeZoomDirect = 0x47;
constexpr std::uint8_t kCodeMemory = 0x3F;
constexpr std::uint8_t kCodeDrive = 0x01;
constexpr std::uint8_t kCodeHome = 0x04;
constexpr std::uint8_t kCodePanTiltPosition = 0x12;
// Zoom drive bytes: stop, standard tele and wide, and the variable forms' high halves.
constexpr std::uint8_t kZoomStop = 0x00;
constexpr std::uint8_t kZoomTeleStandard = 0x02;
constexpr std::uint8_t kZoomWideStandard = 0x03;
constexpr std::uint8_t kZoomTeleVariable = 0x20;
constexpr std::uint8_t kZoomWideVariable = 0x30;

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Four nibbles (each in the low half of its byte) into a 16-bit value; nothing when a high half is set.
std::optional<std::uint16_t> Nibbles(const std::uint8_t* p) {
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0xF0) return std::nullopt;
        value = static_cast<std::uint16_t>(value << 4 | p[i]);
    }
    return value;
}

std::uint8_t SocketBits(int socket) { return static_cast<std::uint8_t>(socket & 0x0F); }

std::optional<Direction> PanDirection(std::uint8_t code) {
    switch (code) {
    case 0x01: return Direction::Negative;  // left
    case 0x02: return Direction::Positive;  // right
    case 0x03: return Direction::Stop;
    default: return std::nullopt;
    }
}

std::optional<Direction> TiltDirection(std::uint8_t code) {
    switch (code) {
    case 0x01: return Direction::Positive;  // up
    case 0x02: return Direction::Negative;  // down
    case 0x03: return Direction::Stop;
    default: return std::nullopt;
    }
}

// A speed byte: 1..max for an axis that moves; a stopping axis may name any
// speed up to max, and controllers often send 0 there.
bool SpeedFits(int speed, int max, Direction direction) {
    return speed <= max && (direction == Direction::Stop || speed >= 1);
}

std::optional<Command> ParseZoomDrive(std::uint8_t z, Command c) {
    const int speed = z & 0x0F;
    c.kind = CommandKind::ZoomDrive;
    if (z == kZoomStop) {
        c.zoom = Direction::Stop;
    } else if (z == kZoomTeleStandard || z == kZoomWideStandard) {
        c.zoom = z == kZoomTeleStandard ? Direction::Positive : Direction::Negative;
    } else if (((z & 0xF0) == kZoomTeleVariable || (z & 0xF0) == kZoomWideVariable) && speed <= kZoomSpeedMax) {
        c.zoom = (z & 0xF0) == kZoomTeleVariable ? Direction::Positive : Direction::Negative;
        c.zoomSpeed = speed;
    } else {
        return std::nullopt;
    }
    return c;
}

// A command message (81 01 ...): `m` is the body between the address byte and the terminator.
std::optional<Command> ParseCommand(const std::uint8_t* m, std::size_t n, Command c) {
    if (n < 3 || m[0] != kCommandMessage) return std::nullopt;
    const std::uint8_t category = m[1], code = m[2];
    if (category == kCategoryInterface && code == kCodeInterfaceClear && n == 3) {
        c.kind = CommandKind::InterfaceClear;
        return c;
    }
    if (category == kCategoryPanTilt && code == kCodeDrive && n == 7) {
        const auto pan = PanDirection(m[5]);
        const auto tilt = TiltDirection(m[6]);
        if (!pan || !tilt || !SpeedFits(m[3], kPanSpeedMax, *pan) || !SpeedFits(m[4], kTiltSpeedMax, *tilt))
            return std::nullopt;
        c.kind = CommandKind::PanTiltDrive;
        c.pan = *pan;
        c.tilt = *tilt;
        c.panSpeed = m[3];
        c.tiltSpeed = m[4];
        return c;
    }
    if (category == kCategoryPanTilt && code == kCodeHome && n == 3) {
        c.kind = CommandKind::PanTiltHome;
        return c;
    }
    if (category == kCategoryCamera && code == kCodeZoom && n == 4) return ParseZoomDrive(m[3], c);
    if (category == kCategoryCamera && code == kCodeZoomDirect && n == 7) {
        const auto position = Nibbles(m + 3);
        if (!position || *position > kZoomTele) return std::nullopt;
        c.kind = CommandKind::ZoomDirect;
        c.zoomPosition = *position;
        return c;
    }
    if (category == kCategoryCamera && code == kCodeMemory && n == 5) {
        if (m[3] == 0x00) c.kind = CommandKind::MemoryReset;
        else if (m[3] == 0x01) c.kind = CommandKind::MemorySet;
        else if (m[3] == 0x02) c.kind = CommandKind::MemoryRecall;
        else return std::nullopt;
        // A number the protocol knows but this camera has not is the caller's
        // to refuse as not executable; only one outside the protocol is bad syntax.
        if (m[4] > kMemoryMax) return std::nullopt;
        c.memory = m[4];
        return c;
    }
    return std::nullopt;
}

std::optional<Command> ParseInquiry(const std::uint8_t* m, std::size_t n, Command c) {
    if (n != 3 || m[0] != kInquiryMessage) return std::nullopt;
    if (m[1] == kCategoryCamera && m[2] == kCodePower) c.kind = CommandKind::InquirePower;
    else if (m[1] == kCategoryCamera && m[2] == kCodeZoomDirect) c.kind = CommandKind::InquireZoom;
    else if (m[1] == kCategoryPanTilt && m[2] == kCodePanTiltPosition) c.kind = CommandKind::InquirePanTilt;
    else return std::nullopt;
    return c;
}

}  // namespace

Bytes Datagram(std::uint16_t type, std::uint32_t sequence, const Bytes& payload) {
    Bytes out{static_cast<std::uint8_t>(type >> 8),       static_cast<std::uint8_t>(type),
              static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()),
              static_cast<std::uint8_t>(sequence >> 24),  static_cast<std::uint8_t>(sequence >> 16),
              static_cast<std::uint8_t>(sequence >> 8),   static_cast<std::uint8_t>(sequence)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<Header> ParseHeader(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kHeaderSize) return std::nullopt;
    Header h{Read16(data), Read16(data + 2), Read32(data + 4)};
    if (h.length != size - kHeaderSize) return std::nullopt;
    return h;
}

std::uint32_t SequenceOf(const std::uint8_t* data, std::size_t size) {
    return data && size >= kHeaderSize ? Read32(data + 4) : 0;
}

std::optional<Command> ParseViscaPacket(const std::uint8_t* data, std::size_t size) {
    const auto header = ParseHeader(data, size);
    if (!header || header->length == 0 || header->length > kLargestMessage) return std::nullopt;
    const std::uint8_t* payload = data + kHeaderSize;
    const std::size_t n = header->length;
    Command c;
    c.sequence = header->sequence;
    if (header->type == kTypeControlCommand) {
        if (n != 1 || payload[0] != kControlReset) return std::nullopt;
        c.kind = CommandKind::Reset;
        return c;
    }
    // A VISCA message: the address, the body, one terminator at the very end.
    if (n < 3 || payload[0] != kCameraAddress || payload[n - 1] != kTerminator) return std::nullopt;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (payload[i] == kTerminator) return std::nullopt;
    if (header->type == kTypeCommand) return ParseCommand(payload + 1, n - 2, c);
    if (header->type == kTypeInquiry) return ParseInquiry(payload + 1, n - 2, c);
    return std::nullopt;
}

Bytes Acknowledge(std::uint32_t sequence, int socket) {
    return Datagram(kTypeReply, sequence,
                    {kReplyAddress, static_cast<std::uint8_t>(kAckBase | SocketBits(socket)), kTerminator});
}

Bytes Completion(std::uint32_t sequence, int socket) {
    return Datagram(kTypeReply, sequence,
                    {kReplyAddress, static_cast<std::uint8_t>(kCompletionBase | SocketBits(socket)), kTerminator});
}

Bytes InquiryAnswer(std::uint32_t sequence, const Bytes& data) {
    Bytes payload{kReplyAddress, kCompletionBase};
    payload.insert(payload.end(), data.begin(), data.end());
    payload.push_back(kTerminator);
    return Datagram(kTypeReply, sequence, payload);
}

Bytes SyntaxError(std::uint32_t sequence) {
    return Datagram(kTypeReply, sequence, {kReplyAddress, kErrorBase, kErrorSyntax, kTerminator});
}

Bytes NotExecutable(std::uint32_t sequence, int socket) {
    return Datagram(kTypeReply, sequence,
                    {kReplyAddress, static_cast<std::uint8_t>(kErrorBase | SocketBits(socket)), kErrorNotExecutable,
                     kTerminator});
}

Bytes ControlAcknowledge(std::uint32_t sequence) { return Datagram(kTypeControlReply, sequence, {kControlReset}); }

Bytes PowerOnData() { return {kPowerOn}; }

Bytes ZoomPositionData(std::uint16_t position) {
    return {static_cast<std::uint8_t>(position >> 12 & 0x0F), static_cast<std::uint8_t>(position >> 8 & 0x0F),
            static_cast<std::uint8_t>(position >> 4 & 0x0F), static_cast<std::uint8_t>(position & 0x0F)};
}

Bytes PanTiltPositionData(std::int16_t pan, std::int16_t tilt) {
    Bytes data = ZoomPositionData(static_cast<std::uint16_t>(pan));
    const Bytes t = ZoomPositionData(static_cast<std::uint16_t>(tilt));
    data.insert(data.end(), t.begin(), t.end());
    return data;
}

}  // namespace visca
