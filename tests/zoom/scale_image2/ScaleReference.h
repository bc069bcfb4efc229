#pragma once
// A plain restatement of the scaler's arithmetic, pixel by pixel, with no
// tables and no intermediate pictures, to check scale_image2 against.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace scaletest {

// A 24-bit bottom-up picture whose row is exactly width * 3 bytes.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;

    Picture(std::int32_t w, std::int32_t h, std::uint8_t fill = 0);
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* At(std::int32_t x, std::int32_t y) const { return &bytes[(std::size_t(y) * width + x) * 3]; }
};

// Every pixel a different colour (a bijection of the pixel index on 24 bits),
// spread so that neighbours differ in every byte.
Picture DistinctPicture(std::int32_t w, std::int32_t h);

using Pixel = std::array<std::uint8_t, 3>;
using PixelSource = std::function<const std::uint8_t*(std::int32_t x, std::int32_t y)>;

// Pixel (x, y) of a sw x sh picture scaled to dw x dh.
Pixel ScaledPixel(const PixelSource& src, std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh,
                  std::int32_t x, std::int32_t y, bool bilinear);

struct Frame {
    Picture output{1, 1};
    std::int32_t panX = 0;
    std::int32_t panY = 0;
    std::int32_t canPan = 0;
    std::uint8_t flags = 0;
};

// What one frame should produce.
Frame ExpectedFrame(const Picture& camera, std::int32_t outW, std::int32_t outH, std::int32_t panX,
                    std::int32_t panY, float zoomX, float zoomY, std::int32_t quality);

}  // namespace scaletest
