#pragma once
// What WM_DASH_PRESET carries and answers: the preset numbers, the action, the
// result and the user's text for it. The web server speaks this message
// without linking the command layer that keeps the presets.
//
// Thread rule: none (constants). Lock rule: none.

// Presets are numbered from 1, as the keys and the web remote name them.
inline constexpr int kFirstPreset = 1;
inline constexpr int kPresetCount = 9;
inline constexpr int kLastPreset = kFirstPreset + kPresetCount - 1;

// What a store or a recall came to; the texts are what the user reads.
enum class PresetResult { Done, OutOfRange, NotStored };
inline constexpr const char* kPresetOutOfRangeText = "There is no such preset: presets are numbered 1 to 9.";
inline constexpr const char* kPresetNotStoredText = "That preset has not been stored yet.";

// WM_DASH_PRESET: the first parameter is the action, the second the number;
// the send answers the PresetResult as an integer.
enum PresetAction : int { PRESET_STORE = 1, PRESET_RECALL = 2 };

// The user's text for a result; empty for Done.
inline const char* PresetResultText(PresetResult result) {
    switch (result) {
    case PresetResult::OutOfRange: return kPresetOutOfRangeText;
    case PresetResult::NotStored: return kPresetNotStoredText;
    default: return "";
    }
}

inline bool IsPresetNumber(int number) { return number >= kFirstPreset && number <= kLastPreset; }
