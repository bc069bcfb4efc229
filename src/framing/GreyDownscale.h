#pragma once
// The detector's grey copy of a camera frame, made on the frame path: every
// pixel of the copy is the mean luma of a scale x scale block of the frame.
#include <cstdint>

#include "framing/GreyPicture.h"
#include "platform/media/FramePixels.h"

// The copy's height aims at this many rows: the Haar cascade still finds a
// face of a third of that height and costs a quarter of a full 480-row search.
inline constexpr int kDetectorRows = 240;

// The whole-number factor that brings a frame of this height near kDetectorRows.
int DetectorScaleFor(int frameHeight);

// Fills `out` (reusing its buffer) with the grey copy of the frame; rows top-down whatever the frame's order.
void DownscaleToGrey(const std::uint8_t* frame, int width, int height, platform::FramePixels pixels, int scale,
                     GreyPicture& out);
