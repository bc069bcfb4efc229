#pragma once
// A one-bit picture: which pixels of a bitmap belong to a control. Masks are
// written from it (white on, black cut away) and faces are shaded from it, so a
// picture and its mask can never disagree.
// Thread rule: none (a value). Lock rule: none.
#include <functional>
#include <vector>

namespace art {

class Shape {
public:
    Shape(int width, int height, const std::function<bool(int x, int y)>& inside);
    // Rounded rectangle covering the whole size; radius in pixels.
    static Shape Rounded(int width, int height, double radius);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // False outside the picture, so edge tests need no bounds checks.
    bool At(int x, int y) const;
    // On the shape with at least one of its four neighbours off it.
    bool IsEdge(int x, int y) const;

private:
    int width_;
    int height_;
    std::vector<bool> bits_;
};

}  // namespace art
