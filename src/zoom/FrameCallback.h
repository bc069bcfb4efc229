#pragma once
#include <cstdint>

// The video cropper's per-frame callback. Each array has two elements:
// [0] the input picture, [1] the output picture. Pictures are 24 bits per
// pixel in blue, green, red order, rows bottom-up, rows of width x 3 bytes.
// The callback must write the whole output picture; its result is not used.
using FrameCallback = int (*)(std::uint8_t* buffers[2], int widths[2], int heights[2], void* context);
