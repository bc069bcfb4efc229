#pragma once
// The byte side of V4L2 capture: which pixel formats the graph can carry
// and how one dequeued buffer becomes the bytes of one media sample.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/Guid.h"
#include "platform/media/VideoHeaders.h"

namespace platform::capture::v4l2 {

// A V4L2 pixel format the graph takes, and the subtype its samples carry.
// Packed 24-bit RGB in either byte order is delivered as the graph's RGB24
// (blue, green, red, rows bottom-up), so no converter is needed for it.
struct PixelFormat {
    std::uint32_t fourcc;
    GUID subtype;
};

// In order of preference when two device formats give the same subtype.
const std::vector<PixelFormat>& SupportedPixelFormats();
// The subtype of a device format, or null when the graph cannot take it.
const GUID* SubtypeOf(std::uint32_t fourcc);
// Rank in SupportedPixelFormats (lower is better); -1 when unsupported.
int PreferenceOf(std::uint32_t fourcc);

// A V4L2 frame interval (seconds as a fraction) in 100-ns units; 0 for a zero denominator.
REFERENCE_TIME IntervalFromFraction(std::uint32_t numerator, std::uint32_t denominator);

// The layout of the device's buffers for the current format.
struct BufferLayout {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t bytesPerLine = 0;  // 0 for compressed formats
};

// Bytes of one sample of this device format (rows packed, no padding); for
// a compressed format the largest frame the device said it sends.
std::size_t SampleBytes(const BufferLayout& layout, std::size_t deviceImageBytes);

// The bytes of a frame that goes on as it lies in the device buffer (packed
// YUYV or UYVY rows, the whole picture there), else 0 and it is copied.
std::size_t InPlaceBytes(const BufferLayout& layout, std::size_t used);

// Copies one frame from a device buffer (`used` bytes valid) into a sample.
// Returns the sample's byte count, or 0 when the frame must be dropped:
// shorter than the format needs, or larger than the sample, or empty.
std::size_t CopyFrame(const BufferLayout& layout, const std::uint8_t* frame, std::size_t used, std::uint8_t* sample,
                      std::size_t capacity);

}  // namespace platform::capture::v4l2
