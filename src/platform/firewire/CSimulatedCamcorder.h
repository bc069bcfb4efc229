#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/firewire/CamcorderOptions.h"
#include "platform/firewire/IAvcChannel.h"

namespace platform::firewire {

// One AV/C command as the simulated camcorder received it.
struct AvcCommandRecord {
    std::uint32_t timeMs;  // the camcorder's clock when it arrived
    AvcBytes command;
    AvcBytes response;
};

// A DV camcorder that answers AV/C commands in process: the camera
// subunit's zoom and focus motion, auto focus and capability query, and the
// tape subunit's record, play and wind modes with their state query. Zoom
// and focus positions move with the clock while a motion command is active
// and stop on the stop command or at the end of their range; they are
// worked out from the clock when read, so a test that drives the clock sees
// exact positions. Every command is kept, with its time and its answer.
// Thread rule: any thread (the command layer's control thread sends, the streaming thread reads the zoom).
// Lock rule: m_lock guards all state; the clock is called under it and must not call back.
class CSimulatedCamcorder : public IAvcChannel {
public:
    using Clock = std::function<std::uint32_t()>;
    // The command log keeps the newest this many entries; CommandCount counts all.
    static constexpr std::size_t kMaxCommandLog = 100'000;

    // Without a clock the camcorder runs on the millisecond tick.
    explicit CSimulatedCamcorder(CamcorderOptions options, Clock clock = {});

    bool Transact(const AvcBytes& command, AvcBytes* response) override;

    // Changes the clock; positions keep what they had reached on the old one.
    void SetClock(Clock clock);

    std::int32_t ZoomPosition() const;
    std::int32_t FocusPosition() const;
    // -1 wide, 0 still, 1 tele.
    int ZoomDirection() const;
    bool AutoFocus() const;
    // The ED_MODE_ value of the tape's state.
    std::int32_t TransportMode() const;
    // How much the picture is enlarged at the current zoom position.
    double Magnification() const;

    std::vector<AvcCommandRecord> Commands() const;
    std::uint64_t CommandCount() const;
    void ClearCommands();

private:
    struct Motion {
        CamcorderAxis axis;
        int direction = 0;
        std::uint32_t since = 0;  // clock time of the last start, stop or position fix
    };

    std::uint32_t Now() const;
    static std::int32_t PositionAt(const Motion& m, std::uint32_t now);
    static void Move(Motion& m, int direction, std::uint32_t now);
    std::uint8_t Answer(const AvcBytes& command, AvcBytes& response, std::uint32_t now);
    std::uint8_t AnswerCamera(const AvcBytes& command, AvcBytes& response, std::uint32_t now);
    std::uint8_t AnswerTape(const AvcBytes& command, AvcBytes& response);

    mutable std::mutex m_lock;
    const CamcorderOptions m_options;
    Clock m_clock;
    Motion m_zoom, m_focus;
    bool m_autoFocus;
    std::uint8_t m_tapeOpcode, m_tapeOperand;  // the tape state as its command names it
    std::deque<AvcCommandRecord> m_log;
    std::uint64_t m_count = 0;
};

}  // namespace platform::firewire
