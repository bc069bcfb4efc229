#include "framing/FacePictures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/capture/PictureFile.h"

namespace test {

BgrFrame FrameWithPicture(const std::string& file, int width, int height, int x, int y, int size) {
    BgrFrame frame{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, kBackgroundGrey), width,
                   height};
    platform::capture::Picture picture;
    std::string error;
    if (!platform::capture::LoadPictureFile(file, &picture, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    // Bilinear, so the detector sees a photograph and not a mosaic.
    for (int row = 0; row < size; ++row) {
        const int frameRow = y + row;
        if (frameRow < 0 || frameRow >= height) continue;
        const float sy = (row + 0.5f) * picture.height / size - 0.5f;
        const int y0 = std::clamp(static_cast<int>(sy), 0, picture.height - 1);
        const int y1 = std::min(y0 + 1, picture.height - 1);
        const float fy = std::clamp(sy - y0, 0.0f, 1.0f);
        std::uint8_t* out = frame.bytes.data() + static_cast<std::size_t>(height - 1 - frameRow) * width * 3;
        for (int column = 0; column < size; ++column) {
            const int frameColumn = x + column;
            if (frameColumn < 0 || frameColumn >= width) continue;
            const float sx = (column + 0.5f) * picture.width / size - 0.5f;
            const int x0 = std::clamp(static_cast<int>(sx), 0, picture.width - 1);
            const int x1 = std::min(x0 + 1, picture.width - 1);
            const float fx = std::clamp(sx - x0, 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) {
                    return static_cast<float>(picture.bgr[(static_cast<std::size_t>(py) * picture.width + px) * 3 + c]);
                };
                const float top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const float bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                out[static_cast<std::size_t>(frameColumn) * 3 + c] =
                    static_cast<std::uint8_t>(top * (1 - fy) + bottom * fy + 0.5f);
            }
        }
    }
    return frame;
}

FaceBox AstronautFaceAt(int x, int y, int size) {
    const float k = static_cast<float>(size) / kAstronautSize;
    return {x + kAstronautFace.x * k, y + kAstronautFace.y * k, kAstronautFace.width * k, kAstronautFace.height * k};
}

}  // namespace test
