/*
 * Declares how a capture pin's format is read, set and enumerated, with a capability record that
 * accompanies each enumerated media type.
 */
#pragma once
#include <cstdint>

#include "platform/media/AM_MEDIA_TYPE.h"
#include "platform/media/IUnknown.h"

namespace platform {

struct SIZE {
    std::int32_t cx = 0, cy = 0;
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid = GUID_NULL;
    std::uint32_t VideoStandard = 0;
    SIZE InputSize, MinCroppingSize, MaxCroppingSize;
    std::int32_t CropGranularityX = 0, CropGranularityY = 0, CropAlignX = 0, CropAlignY = 0;
    SIZE MinOutputSize, MaxOutputSize;
    // Output sizes advance from the minimum in these steps: from 160 wide with a step of 16, the
    // next width is 176.
    std::int32_t OutputGranularityX = 0, OutputGranularityY = 0;
    std::int32_t StretchTapsX = 0, StretchTapsY = 0, ShrinkTapsX = 0, ShrinkTapsY = 0;
    // Intervals are in 100-nanosecond units and run opposite to frame rate: 333333 is about 30
    // frames per second, and the minimum interval is the fastest rate.
    REFERENCE_TIME MinFrameInterval = 0, MaxFrameInterval = 0;
    std::int32_t MinBitsPerSecond = 0, MaxBitsPerSecond = 0;
};

// A capture pin's formats. Media types are returned as values, so nothing is
// freed by hand.
class IAMStreamConfig : public IUnknown {
public:
    static constexpr GUID iid = IID_IAMStreamConfig;
    virtual HRESULT SetFormat(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) = 0;
    // Indexes are zero-based, so valid ones end at the reported count minus one.
    virtual HRESULT GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) = 0;
};

}  // namespace platform
