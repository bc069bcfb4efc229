#pragma once
// One stored camera position: everything the method that was active when it
// was stored needs to come back to it. The registry keeps it as a short text
// ("m=2;z=1.5000;x=12;y=-4;mx=0.00;my=0.00"), one value per preset number.
//
// Thread rule: none (plain value). Lock rule: none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ptz/ZoomMethod.h"

// Presets are numbered from 1, as the keys and the web remote name them.
inline constexpr int kFirstPreset = 1;
inline constexpr int kPresetCount = 9;
inline constexpr int kLastPreset = kFirstPreset + kPresetCount - 1;

struct PtzPreset {
    ZoomMethod method = ZOOM_DIGITAL;
    float zoom = 1.0f;        // the digital zoom factor
    std::int32_t panX = 0;    // the digital window's offset, in picture pixels
    std::int32_t panY = 0;
    float mountX = 0.0f;      // the mount's absolute position, in its own units
    float mountY = 0.0f;

    bool operator==(const PtzPreset&) const = default;
};

// What a store or a recall came to; the texts are what the user reads.
enum class PresetResult { Done, OutOfRange, NotStored };
inline constexpr const char* kPresetOutOfRangeText = "There is no such preset: presets are numbered 1 to 9.";
inline constexpr const char* kPresetNotStoredText = "That preset has not been stored yet.";

// WM_DASH_PRESET: the first parameter is the action, the second the number;
// the send answers the PresetResult as an integer.
enum PresetAction : int { PRESET_STORE = 1, PRESET_RECALL = 2 };

// The user's text for a result; empty for Done. Inline, so that the web
// server, which does not link the command layer, can say it too.
inline const char* PresetResultText(PresetResult result) {
    switch (result) {
    case PresetResult::OutOfRange: return kPresetOutOfRangeText;
    case PresetResult::NotStored: return kPresetNotStoredText;
    default: return "";
    }
}

inline bool IsPresetNumber(int number) { return number >= kFirstPreset && number <= kLastPreset; }

std::string EncodePreset(const PtzPreset& preset);
// Nothing for a text that is not a whole, well-formed preset.
std::optional<PtzPreset> DecodePreset(std::string_view text);
