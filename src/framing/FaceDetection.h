#pragma once
#include <cstdint>
#include <vector>

#include "framing/FaceBox.h"

// What one run of the detector found, mapped back onto the camera picture
// the copy was taken from.
struct FaceDetection {
    std::vector<FaceBox> faces;  // camera pixels, rows top-down
    int frameWidth = 0;
    int frameHeight = 0;
    // Counts the detections since the thread started, from 1.
    std::uint64_t sequence = 0;
};
