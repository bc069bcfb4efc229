#pragma once
// Camera frames built from the photographs that python3-skimage ships: the
// astronaut portrait placed at a chosen size and place on a mid-grey frame,
// and pictures without a face.
#include <cstdint>
#include <string>
#include <vector>

#include "framing/FaceBox.h"

namespace test {

inline constexpr const char* kSkimageData = "/usr/lib/python3/dist-packages/skimage/data/";
inline const std::string kAstronautFile = std::string(kSkimageData) + "astronaut.png";
inline const std::string kCoffeeFile = std::string(kSkimageData) + "coffee.png";
// The portrait is this many pixels square, and a fine search (scale step
// 1.1) finds the face here in it.
inline constexpr int kAstronautSize = 512;
inline constexpr FaceBox kAstronautFace{177, 66, 95, 95};
inline constexpr std::uint8_t kBackgroundGrey = 110;

struct BgrFrame {
    std::vector<std::uint8_t> bytes;  // rows bottom-up, as the frame path has them
    int width = 0;
    int height = 0;
};

// A width x height frame with the photograph in `file` scaled to `size`
// pixels square with its top-left corner at (x, y), rows top-down counted.
// Fails the test (and gives an empty frame) when the file cannot be read.
BgrFrame FrameWithPicture(const std::string& file, int width, int height, int x, int y, int size);

// Where the astronaut's face lands in such a frame.
FaceBox AstronautFaceAt(int x, int y, int size);

}  // namespace test
