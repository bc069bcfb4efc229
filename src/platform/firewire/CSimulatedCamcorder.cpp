#include "platform/firewire/CSimulatedCamcorder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/kernel/Tick.h"

namespace platform::firewire {
namespace {

constexpr std::uint32_t kMsPerSecond = 1000;

std::string Hex(const AvcBytes& bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminating zero.
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%s%02X", i ? " " : "", bytes[i]);
        text += pair;
    }
    return text;
}

void AppendToLog(const std::string& path, const AvcCommandRecord& record) {
    // Opening and closing the file for each record flushes the line at once, so another process
    // can read it while this one still runs.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) return;  // a log that cannot be written must not change what the camcorder does
    std::fprintf(file, "{\"time_ms\": %u, \"command\": \"%s\", \"response\": \"%s\"}\n", record.timeMs,
                 Hex(record.command).c_str(), Hex(record.response).c_str());
    std::fclose(file);
}

int DirectionOf(std::uint8_t operand) {
    if (operand == kMotionForward) return 1;
    if (operand == kMotionReverse) return -1;
    return 0;
}

}  // namespace

// m_autoFocus is read from m_options because the parameter has been moved from by then; this
// relies on m_options being declared before it.
CSimulatedCamcorder::CSimulatedCamcorder(CamcorderOptions options, Clock clock)
    : m_options(std::move(options)), m_clock(std::move(clock)), m_autoFocus(m_options.autoFocus) {
    m_zoom.axis = m_options.zoom;
    m_focus.axis = m_options.focus;
    for (Motion* m : {&m_zoom, &m_focus}) {
        // std::clamp needs min <= max, so reversed limits are swapped first. Limits 1000 and 0
        // with position 1500 become the range 0 to 1000 and position 1000.
        if (m->axis.min > m->axis.max) std::swap(m->axis.min, m->axis.max);
        m->axis.position = std::clamp(m->axis.position, m->axis.min, m->axis.max);
        m->since = Now();
    }
    // A mode without a command falls back to stop. The fallback is evaluated even when it is not
    // used, so ED_MODE_STOP must have a command.
    const auto tape = TransportCommandForMode(m_options.transportMode).value_or(*TransportCommandForMode(ED_MODE_STOP));
    m_tapeOpcode = tape[2];
    m_tapeOperand = tape[3];
}

std::uint32_t CSimulatedCamcorder::Now() const { return m_clock ? m_clock() : GetTickCount(); }

// Leaves the stored motion unchanged. An axis at 500 with speed 250 in reverse has moved 300 after
// 1200 ms and reads 200; after 3000 ms it would have moved 750, and the clamp holds it at 0.
std::int32_t CSimulatedCamcorder::PositionAt(const Motion& m, std::uint32_t now) {
    if (m.direction == 0) return m.axis.position;
    // The unsigned 32-bit difference stays right across one wrap: from 0xFFFFFF00 to 0x100 is 512
    // ms.
    const std::int64_t elapsed = static_cast<std::uint32_t>(now - m.since);  // the tick wraps
    const std::int64_t moved = elapsed * m.axis.speed / kMsPerSecond;
    const std::int64_t to = m.axis.position + (m.direction > 0 ? moved : -moved);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(to, m.axis.min, m.axis.max));
}

// The position must be settled under the old direction before that is replaced. An axis going
// forward from 0 at speed 500 and stopped after 400 ms is stored at 200; with the order reversed
// it would stay at 0.
void CSimulatedCamcorder::Move(Motion& m, int direction, std::uint32_t now) {
    m.axis.position = PositionAt(m, now);
    m.direction = direction;
    m.since = now;
}

void CSimulatedCamcorder::SetClock(Clock clock) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint32_t before = Now();
    for (Motion* m : {&m_zoom, &m_focus}) Move(*m, m->direction, before);
    m_clock = std::move(clock);
    const std::uint32_t after = Now();
    // Start times must be on the new clock too, or the next read would subtract times of two
    // unrelated clocks and a moving axis would jump.
    for (Motion* m : {&m_zoom, &m_focus}) m->since = after;
}

bool CSimulatedCamcorder::Transact(const AvcBytes& command, AvcBytes* response) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint32_t now = Now();
    *response = command;
    // The reply starts as a copy of the command. The handlers may rewrite its later bytes, and
    // byte 0 then becomes the response code. An empty command has no byte to set; it is still
    // counted and logged, but the call returns false.
    if (!response->empty()) (*response)[0] = Answer(command, *response, now);
    ++m_count;
    if (m_log.size() >= kMaxCommandLog) m_log.pop_front();
    m_log.push_back({now, command, *response});
    // Written while the lock is held, so the file's lines keep the order in which commands were
    // handled.
    if (!m_options.commandLog.empty()) AppendToLog(m_options.commandLog, m_log.back());
    return !response->empty();
}

std::uint8_t CSimulatedCamcorder::Answer(const AvcBytes& command, AvcBytes& response, std::uint32_t now) {
    // The length check comes first because the lines below index the frame.
    if (command.size() < kMinAvcFrame) return kRespNotImplemented;
    if (std::find(m_options.notImplemented.begin(), m_options.notImplemented.end(), command[2]) !=
        m_options.notImplemented.end())
        return kRespNotImplemented;
    if (command[0] != kCtypeControl && command[0] != kCtypeStatus) return kRespNotImplemented;
    if (command[1] == kSubunitCamera) return AnswerCamera(command, response, now);
    if (command[1] == kSubunitTape) return AnswerTape(command, response);
    return kRespNotImplemented;
}

std::uint8_t CSimulatedCamcorder::AnswerCamera(const AvcBytes& command, AvcBytes& response, std::uint32_t now) {
    const bool control = command[0] == kCtypeControl;
    const std::uint8_t opcode = command[2];
    // -1 marks a missing operand. It equals no byte value, so the operand checks below refuse such
    // a frame.
    const int operand = command.size() > 3 ? command[3] : -1;
    if ((opcode == kOpZoom || opcode == kOpFocus) && control) {
        if (opcode == kOpZoom && !m_options.zoomCapability) return kRespNotImplemented;
        if (operand != kMotionForward && operand != kMotionReverse && operand != kMotionStop) return kRespNotImplemented;
        Move(opcode == kOpZoom ? m_zoom : m_focus, DirectionOf(static_cast<std::uint8_t>(operand)), now);
        return kRespAccepted;
    }
    if (opcode == kOpAutoFocus) {
        if (control) {
            if (operand != kAutoFocusOn && operand != kAutoFocusOff) return kRespNotImplemented;
            m_autoFocus = operand == kAutoFocusOn;
            return kRespAccepted;
        }
        if (operand != kStatusQuery) return kRespNotImplemented;
        // Only a frame that has an operand passes the check above, so index 3 exists.
        response[3] = m_autoFocus ? kAutoFocusOn : kAutoFocusOff;
        return kRespStable;
    }
    if (opcode == kOpCapability && !control) {
        if (command.size() <= kCapabilityByte) return kRespNotImplemented;
        // The operands copied from the query are cleared, leaving the zoom bit as the only one
        // that can be set in them.
        for (std::size_t i = 3; i < response.size(); ++i) response[i] = 0;
        response[kCapabilityByte] = m_options.zoomCapability ? kCapabilityZoomBit : 0;
        return kRespStable;
    }
    return kRespNotImplemented;
}

std::uint8_t CSimulatedCamcorder::AnswerTape(const AvcBytes& command, AvcBytes& response) {
    const bool control = command[0] == kCtypeControl;
    const std::uint8_t opcode = command[2];
    const int operand = command.size() > 3 ? command[3] : -1;
    if (opcode == kOpTransportState && !control) {
        if (operand != kTransportStateQuery) return kRespNotImplemented;
        // The reply names the state by the command that set it: after a record pause command it
        // carries kOpRecord and kRecordPause.
        response[2] = m_tapeOpcode;
        response[3] = m_tapeOperand;
        return kRespStable;
    }
    if (!control) return kRespNotImplemented;
    bool known = false;
    if (opcode == kOpRecord) known = operand == kRecordOn || operand == kRecordPause;
    if (opcode == kOpPlay) known = operand == kPlayForward || operand == kPlayForwardPause || operand == kPlayReverse;
    if (opcode == kOpWind) known = operand == kWindStop || operand == kWindRewind || operand == kWindFastForward;
    if (!known) return kRespNotImplemented;
    // Reached only for a known pair of opcode and operand, so a refused command leaves the tape
    // state as it was.
    m_tapeOpcode = opcode;
    m_tapeOperand = static_cast<std::uint8_t>(operand);
    return kRespAccepted;
}

std::int32_t CSimulatedCamcorder::ZoomPosition() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return PositionAt(m_zoom, Now());
}

std::int32_t CSimulatedCamcorder::FocusPosition() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return PositionAt(m_focus, Now());
}

int CSimulatedCamcorder::ZoomDirection() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_zoom.direction;
}

bool CSimulatedCamcorder::AutoFocus() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_autoFocus;
}

std::int32_t CSimulatedCamcorder::TransportMode() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Builds the reply a state query would get and decodes it with the same function as
    // CAvcTransport::get_Mode, so both give the same mode for a known state.
    return ModeOfTransportState({kRespStable, kSubunitTape, m_tapeOpcode, m_tapeOperand}).value_or(ED_MODE_STOP);
}

double CSimulatedCamcorder::Magnification() const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CamcorderAxis& a = m_zoom.axis;
    // An empty range would divide by zero below.
    if (a.max <= a.min || m_options.magnification <= 1.0) return 1.0;
    // Linear between the ends: position 250 in 0 to 1000 is a share of 0.25, which at
    // magnification 4 gives 1 + 3 * 0.25 = 1.75.
    const double share = static_cast<double>(PositionAt(m_zoom, Now()) - a.min) / (a.max - a.min);
    return 1.0 + (m_options.magnification - 1.0) * share;
}

std::vector<AvcCommandRecord> CSimulatedCamcorder::Commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy, which stays valid when later commands change the log.
    return {m_log.begin(), m_log.end()};
}

std::uint64_t CSimulatedCamcorder::CommandCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

void CSimulatedCamcorder::ClearCommands() {
    std::lock_guard<std::mutex> guard(m_lock);
    // m_count is left alone, so CommandCount still includes the cleared commands.
    m_log.clear();
}

}  // namespace platform::firewire
