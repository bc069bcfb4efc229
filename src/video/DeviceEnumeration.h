#pragma once
// Lists the capture devices of a category and binds a remembered one again.
#include <vector>

#include "platform/media/IBaseFilter.h"
#include "video/DeviceRecord.h"

enum DeviceCategory {
    CATEGORY_VIDEO_INPUT = 0,
    CATEGORY_CROSSBAR = 1,
    CATEGORY_TV_TUNER = 2,
    CATEGORY_AUDIO_INPUT = 3,
    CATEGORY_TV_AUDIO = 4,
};

enum MatchMode {
    MATCH_BY_PATH = 0,
    MATCH_BY_NAME = 1,
    MATCH_BY_INDEX = 2,
};

// Texts read from a device are cut to this many bytes.
inline constexpr std::size_t kMaxDeviceText = 1023;

// Replaces `list` with the readable devices of the category, in enumeration
// order. True also for an empty category. False when the device enumerator
// cannot be made (the list is then empty) or the category is not 0..4 (the
// list is left as it was).
bool EnumerateDevices(int category, std::vector<DeviceRecord>& list);

// The capture filter of the first device of the category that matches the
// record, holding one reference for the caller; null when none matches or it
// cannot be bound. MATCH_BY_PATH with the path "unknown" matches by name.
platform::IBaseFilter* FindDeviceFilter(const DeviceRecord& record, int category, int mode);
