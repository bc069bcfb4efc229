#pragma once
// The camera's own capture format: the four stored options of the video
// source settings, how they are applied to the capture pin, and the choices
// the output settings dialog derives from the pin's capability list.
//
// Error model: the video layer's result codes for applying; the lists are
// simply empty when the pin offers nothing.
// Thread rule: the user-interface thread (the graph's). Lock rule: the
// settings tree locks itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/HResult.h"
#include "platform/media/IAMStreamConfig.h"

class CSettings;

inline constexpr const char* kResolutionXOption = "ResolutionX";
inline constexpr const char* kResolutionYOption = "ResolutionY";
inline constexpr const char* kFrameIntervalOption = "FrameInterval";
inline constexpr const char* kSubtypeOption = "GUIDSubtype";
// A stored frame interval of -1 keeps the duration of the capability used.
inline constexpr platform::REFERENCE_TIME kKeepFrameInterval = -1;
// A format block shorter than the video-info header is not touched.
inline constexpr std::uint32_t kMinVideoInfoBytes = 88;
inline constexpr const char* kFormatAcceptedTrace = "SUCCESS!\n";
inline constexpr const char* kFormatRefusedTrace = "FAILED!\n";
// Save's mask for the video source settings.
inline constexpr std::uint32_t kStreamFormatSaveMask = 3;

struct FrameSize {
    int width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};

struct StreamType {
    std::string label;
    platform::GUID subtype;
};

struct StreamTypeList {
    std::vector<StreamType> types;
    int current = -1;                   // the camera's current subtype in `types`, or -1
    std::optional<FrameSize> currentSize;  // set together with `current`
};

struct FrameRate {
    std::string label;                  // "%.2f"
    platform::REFERENCE_TIME duration;  // 100 ns units
};

struct FormatLists {
    std::vector<FrameSize> sizes;   // distinct, ordered by width x 10000 + height
    std::vector<FrameSize> native;  // each capability's own size, in capability order
    std::vector<FrameRate> rates;   // distinct labels, in order of first appearance
    int selectedRate = -1;          // the last one appended
};

struct StoredStreamFormat {
    std::int32_t width = 0, height = 0;
    platform::REFERENCE_TIME frameInterval = kKeepFrameInterval;
    platform::GUID subtype = platform::GUID_NULL;  // all zero: nothing is applied
};

// The four options; none when a size or the interval is missing (a missing
// subtype reads as all zero).
std::optional<StoredStreamFormat> ReadStreamFormat(CSettings* settings);

// Sets the stored size (and interval) on the first capability with the stored
// subtype whose format the pin accepts, tracing each try. S_OK also when none
// accepted it, or when the subtype is all zero (nothing is tried).
platform::HRESULT ApplyStreamFormatTo(platform::IAMStreamConfig& config, const StoredStreamFormat& format);

// Writes the four options (flags 0) and saves the tree; false when the save failed.
bool StoreStreamFormat(CSettings& settings, int width, int height, platform::REFERENCE_TIME frameDuration,
                       const platform::GUID& subtype);

// Video capabilities in the video-info format whose subtype has a label, once each.
StreamTypeList ListStreamTypes(platform::IAMStreamConfig& config);

// Sizes and frame rates of every capability with this subtype.
FormatLists ListFormats(platform::IAMStreamConfig& config, const platform::GUID& subtype);

// The frame rates from 1e7 / max interval to 1e7 / min interval, in single
// precision: whole steps from 1 up, doubling below 1; appended unless the
// label is already there. Nothing for an interval of 0 or less.
void AddFrameRates(platform::REFERENCE_TIME minInterval, platform::REFERENCE_TIME maxInterval,
                   std::vector<FrameRate>& rates);
