#include "platform/capture/MovingPicture.h"

#include <algorithm>
#include <cstring>

#include "platform/capture/PictureFile.h"

namespace platform::capture {

bool MovingPicture::Load(const SimulatedMovingPicture& entry, std::string* error) {
    Picture picture;
    if (!LoadPictureFile(entry.file, &picture, error)) return false;
    const int size = entry.size;
    m_bgr.assign(static_cast<std::size_t>(size) * size * 3, 0);
    // Bilinear, once: a photograph shrunk by picking pixels would look like a mosaic to the face detector.
    for (int row = 0; row < size; ++row) {
        const float sy = std::max(0.0f, (row + 0.5f) * picture.height / size - 0.5f);
        const int y0 = std::min(static_cast<int>(sy), picture.height - 1), y1 = std::min(y0 + 1, picture.height - 1);
        const float fy = sy - static_cast<float>(y0);
        for (int column = 0; column < size; ++column) {
            const float sx = std::max(0.0f, (column + 0.5f) * picture.width / size - 0.5f);
            const int x0 = std::min(static_cast<int>(sx), picture.width - 1), x1 = std::min(x0 + 1, picture.width - 1);
            const float fx = sx - static_cast<float>(x0);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) {
                    return static_cast<float>(picture.bgr[(static_cast<std::size_t>(py) * picture.width + px) * 3 + c]);
                };
                const float value = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                    (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                m_bgr[(static_cast<std::size_t>(row) * size + column) * 3 + c] = static_cast<std::uint8_t>(value + 0.5f);
            }
        }
    }
    m_size = size;
    m_path = entry.path;
    return true;
}

void MovingPicture::PositionAt(std::uint64_t ms, int* x, int* y) const {
    if (m_path.empty()) {
        *x = *y = 0;
        return;
    }
    const PathPoint& last = m_path.back();
    if (m_path.size() == 1 || last.ms == 0) {
        *x = m_path.front().x, *y = m_path.front().y;
        return;
    }
    // Round again from the first point once the last time has passed.
    const auto t = static_cast<std::uint32_t>(ms % (static_cast<std::uint64_t>(last.ms) + 1));
    if (t <= m_path.front().ms) {
        *x = m_path.front().x, *y = m_path.front().y;
        return;
    }
    for (std::size_t i = 1; i < m_path.size(); ++i) {
        const PathPoint& a = m_path[i - 1];
        const PathPoint& b = m_path[i];
        if (t > b.ms) continue;
        const double share = static_cast<double>(t - a.ms) / static_cast<double>(b.ms - a.ms);
        *x = a.x + static_cast<int>((b.x - a.x) * share);
        *y = a.y + static_cast<int>((b.y - a.y) * share);
        return;
    }
    *x = last.x, *y = last.y;
}

void MovingPicture::Draw(std::uint8_t* picture, int width, int height, std::uint64_t ms) const {
    if (!Loaded()) return;
    int left = 0, top = 0;
    PositionAt(ms, &left, &top);
    const int fromColumn = std::max(0, -left), toColumn = std::min(m_size, width - left);
    if (fromColumn >= toColumn) return;
    for (int row = std::max(0, -top); row < m_size && top + row < height; ++row) {
        std::uint8_t* to = picture + (static_cast<std::size_t>(height - 1 - (top + row)) * width + left + fromColumn) * 3;
        const std::uint8_t* from = m_bgr.data() + (static_cast<std::size_t>(row) * m_size + fromColumn) * 3;
        std::memcpy(to, from, static_cast<std::size_t>(toColumn - fromColumn) * 3);
    }
}

}  // namespace platform::capture
