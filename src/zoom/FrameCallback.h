#pragma once
#include <cstdint>

#include "platform/media/FramePixels.h"

// The video cropper's per-frame callback. Each array has two elements:
// [0] the input picture, [1] the output picture, both laid out as `pixels`
// says (24-bit BGR bottom-up, or YUY2 top-down when the camera gives YUY2).
// The callback must write the whole output picture; its result is not used.
using FrameCallback = int (*)(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
                              void* context);
