#pragma once
// How a simulated DV camcorder behaves, as the simulation file describes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/IAMExtTransport.h"

namespace platform::firewire {

// A motor axis (zoom or focus): positions in the camcorder's own units,
// moving at `speed` units a second while a motion command is active.
struct CamcorderAxis {
    std::int32_t min = 0;
    std::int32_t max = 1000;
    std::int32_t position = 0;
    std::int32_t speed = 500;
};

inline constexpr std::int32_t kMaxAxisValue = 1'000'000;
inline constexpr double kMaxMagnification = 16.0;

// Thread rule: a plain value.
// Lock rule: none.
struct CamcorderOptions {
    // Whether byte 4 of the capability answer has the zoom bit; without it
    // the zoom command is not implemented either.
    bool zoomCapability = true;
    CamcorderAxis zoom{0, 1000, 0, 500};
    CamcorderAxis focus{0, 1000, 500, 250};
    bool autoFocus = true;
    std::int32_t transportMode = ED_MODE_STOP;
    // Opcodes the camcorder answers with "not implemented", on any subunit.
    std::vector<std::uint8_t> notImplemented;
    // How much the picture is enlarged at the tele end (1 at the wide end).
    double magnification = 4.0;
    // A file that gets each command as one JSON object a line (time_ms,
    // command, response, bytes as hex pairs), for tests of whole programs;
    // empty for none.
    std::string commandLog;
};

// The transport mode names of the simulation file ("stop", "play",
// "play_pause", "record", "record_pause", "fast_forward", "rewind").
std::optional<std::int32_t> TransportModeByName(const std::string& name);

}  // namespace platform::firewire
