/*
 * Looks up a transport mode by scanning a small table; the match is exact and case-sensitive, so
 * "Play" or an empty name gives nullopt.
 */
#include "platform/firewire/CamcorderOptions.h"

namespace platform::firewire {
namespace {

struct NamedMode {
    const char* name;
    std::int32_t mode;
};

const NamedMode kModeNames[] = {
    {"stop", ED_MODE_STOP},     {"play", ED_MODE_PLAY},         {"play_pause", ED_MODE_FREEZE},
    {"record", ED_MODE_RECORD}, {"record_pause", ED_MODE_RECORD_FREEZE},
    {"fast_forward", ED_MODE_FF}, {"rewind", ED_MODE_REW},
};

}  // namespace

std::optional<std::int32_t> TransportModeByName(const std::string& name) {
    for (const NamedMode& m : kModeNames)
        if (name == m.name) return m.mode;
    return std::nullopt;
}

}  // namespace platform::firewire
