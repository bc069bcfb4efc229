#pragma once
// What the fuzzers' stand-in Dashboard accepts as a preset message from the
// web remote or a PTZ controller: a store or a recall of a number 1..9, and
// only with both the pan/tilt and the zoom permission, since a preset does both.
#include "remote/TestDashboard.h"
#include "platform/message/PresetMessage.h"
#include "store/RemoteSettings.h"

namespace test {

inline bool IsAllowedPresetMessage(const DashMessage& m, const RemoteSettings& settings) {
    return settings.pan_tilt != 0 && settings.zoom != 0 && (m.first == PRESET_STORE || m.first == PRESET_RECALL) &&
           IsPresetNumber(static_cast<int>(m.second));
}

}  // namespace test
