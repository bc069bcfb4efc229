#pragma once
// Pictures for the JPEG writer's tests and a decoder to read its output back.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A smooth RGB picture (top-down, red-green-blue), which JPEG keeps closely.
std::vector<std::uint8_t> SmoothRgb(std::uint32_t width, std::uint32_t height);

// Random bytes from a fixed seed: a picture that JPEG cannot shrink much.
std::vector<std::uint8_t> NoisyRgb(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// A grabbed frame of the same picture: bottom-up rows, blue-green-red bytes.
std::vector<std::uint8_t> AsGrabbedFrame(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                         std::uint32_t height);

struct DecodedJpeg {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    std::vector<std::uint8_t> pixels;  // top-down, `components` bytes a pixel
};

// Decodes with libjpeg; ok is false for a stream it cannot read.
DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace test
