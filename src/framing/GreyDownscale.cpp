#include "framing/GreyDownscale.h"

#include <algorithm>

namespace {

// BT.601 luma weights out of 256, for blue, green, red.
constexpr int kLumaBlue = 29;
constexpr int kLumaGreen = 150;
constexpr int kLumaRed = 77;

}  // namespace

int DetectorScaleFor(int frameHeight) { return std::max(1, (frameHeight + kDetectorRows / 2) / kDetectorRows); }

void DownscaleToGrey(const std::uint8_t* frame, int width, int height, platform::FramePixels pixels, int scale,
                     GreyPicture& out) {
    scale = std::max(scale, 1);
    out.scale = scale;
    out.width = width / scale;
    out.height = height / scale;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    if (out.width == 0 || out.height == 0) return;
    const bool yuy2 = pixels == platform::FramePixels::Yuy2TopDown;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * platform::FrameBytesPerPixel(pixels);
    const std::size_t blockBytes = static_cast<std::size_t>(scale) * platform::FrameBytesPerPixel(pixels);
    const int blockArea = scale * scale;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
        // This copy runs on the frame path: channel sums over the block, and
        // the weighting once per grey pixel.
        for (int x = 0; x < out.width; ++x) {
            const std::size_t offset = static_cast<std::size_t>(x) * blockBytes;
            if (yuy2) {
                int luma = 0;
                for (int by = 0; by < scale; ++by) {
                    const std::uint8_t* p = frame + static_cast<std::size_t>(y * scale + by) * rowBytes + offset;
                    for (int bx = 0; bx < scale; ++bx) luma += p[bx * 2];
                }
                dst[x] = static_cast<std::uint8_t>(luma / blockArea);
            } else {
                int blue = 0, green = 0, red = 0;
                for (int by = 0; by < scale; ++by) {
                    // BGR frames come bottom-up: the copy's top row is the frame's last.
                    const int memoryRow = height - 1 - (y * scale + by);
                    const std::uint8_t* p = frame + static_cast<std::size_t>(memoryRow) * rowBytes + offset;
                    for (int bx = 0; bx < scale; ++bx, p += 3) blue += p[0], green += p[1], red += p[2];
                }
                dst[x] = static_cast<std::uint8_t>((blue * kLumaBlue + green * kLumaGreen + red * kLumaRed) / 256 /
                                                   blockArea);
            }
        }
    }
}
