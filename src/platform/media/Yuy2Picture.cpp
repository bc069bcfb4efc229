#include "platform/media/Yuy2Picture.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cstddef>
#include <vector>

namespace platform {

bool Yuy2ToBgr24BottomUp(const std::uint8_t* yuy2, int width, int height, std::uint8_t* bgr) {
    if (!yuy2 || !bgr || width < 2 || width % 2 != 0 || height < 1) return false;
    // A row at a time through one ARGB row, which stays in the cache; libyuv
    // names the bytes from the last, so its "RGB24" is B, G, R in memory.
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(width) * 4);
    const std::size_t inRow = static_cast<std::size_t>(width) * 2, outRow = static_cast<std::size_t>(width) * 3;
    for (int row = 0; row < height; ++row) {
        if (libyuv::YUY2ToARGB(yuy2 + row * inRow, static_cast<int>(inRow), argb.data(), width * 4, width, 1) != 0)
            return false;
        std::uint8_t* to = bgr + static_cast<std::size_t>(height - 1 - row) * outRow;
        if (libyuv::ARGBToRGB24(argb.data(), width * 4, to, static_cast<int>(outRow), width, 1) != 0) return false;
    }
    return true;
}

}  // namespace platform
