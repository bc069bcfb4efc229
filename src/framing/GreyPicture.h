#pragma once
#include <cstdint>
#include <vector>

// An 8-bit grey picture, rows top-down, width bytes a row: what the face
// detector looks at. `scale` is how many camera pixels one of its pixels
// spans, so that faces found in it map back onto the camera picture.
struct GreyPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int scale = 1;
};
