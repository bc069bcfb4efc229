#include "art/Shape.h"

#include <algorithm>
#include <cmath>

namespace art {

// The predicate is not kept, so whatever it captures by reference need only outlive this call.
Shape::Shape(int width, int height, const std::function<bool(int x, int y)>& inside)
    : width_(width), height_(height), bits_(static_cast<std::size_t>(width * height)) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bits_[static_cast<std::size_t>(y * width + x)] = inside(x, y);
        }
    }
}

Shape Shape::Rounded(int width, int height, double radius) {
    // Pixel centres are tested against the corner circles, which keeps the
    // outline symmetric on both axes.
    return Shape(width, height, [=](int x, int y) {
        const double px = x + 0.5, py = y + 0.5;
        // Clamping needs a radius of at most half of either side. With 11 x 11 and radius 2.5,
        // pixel (0, 0) gives 4 + 4 = 8 > 6.25 and is off, while (1, 0) gives 1 + 4 = 5 and is on.
        const double cx = std::clamp(px, radius, width - radius);
        const double cy = std::clamp(py, radius, height - radius);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
    });
}

bool Shape::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return bits_[static_cast<std::size_t>(y * width_ + x)];
}

bool Shape::IsEdge(int x, int y) const {
    return At(x, y) && (!At(x - 1, y) || !At(x + 1, y) || !At(x, y - 1) || !At(x, y + 1));
}

}  // namespace art
