#pragma once
// Reads a PNG picture file (a photograph that a package ships) into 24-bit
// blue, green, red pixels, rows top-down, width x 3 bytes a row.
//
// Error model: false with a reason that names the file.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::capture {

// Larger pictures are refused rather than read into memory.
inline constexpr std::int32_t kMaxPictureDimension = 8192;

struct Picture {
    std::vector<std::uint8_t> bgr;
    int width = 0;
    int height = 0;
};

bool LoadPictureFile(const std::string& path, Picture* picture, std::string* error);

}  // namespace platform::capture
