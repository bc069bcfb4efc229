#pragma once
// The snapshot settings record, stored under "...\Vistrelo\Snap". Every field
// is a zero-terminated text; "yes" is compared exactly.
#include <cstddef>

constexpr std::size_t kSettingsTextSize = 260;  // at most 259 characters

struct SnapSettings {
    char UseVistreloSize[kSettingsTextSize];  // "yes": grab at the output size
    char IsAuto[kSettingsTextSize];           // "yes": save every snapshot at once under an automatic name
    char AutoFolder[kSettingsTextSize];       // folder of the automatically named files
    char Prefix[kSettingsTextSize];           // text before the number of an automatic name
    char Index[kSettingsTextSize];            // the next number of an automatic name, as text
    char SingleImage[kSettingsTextSize];      // full path of the file last saved through the save dialog
};
