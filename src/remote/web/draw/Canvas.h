#pragma once
// A small RGBA drawing surface for the web client's pictures, drawn at build time.
// Thread rule: one thread. Lock rule: none.
#include <cstdint>
#include <string>
#include <vector>

namespace webdraw {

struct Colour {
    std::uint8_t r, g, b, a = 255;
};

class Canvas {
public:
    Canvas(int width, int height, Colour background);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Blends c over the pixel by c.a times coverage (0..1).
    void Blend(int x, int y, Colour c, double coverage = 1.0);
    void Set(int x, int y, Colour c);

    void VerticalGradient(int x0, int y0, int x1, int y1, Colour top, Colour bottom);
    // A rounded box with a light upper-left and a dark lower-right rim.
    void RaisedBox(int x0, int y0, int x1, int y1, int radius, Colour face);
    void Disc(double cx, double cy, double radius, Colour c);
    void Ring(double cx, double cy, double radius, double thickness, Colour c);
    void Triangle(double ax, double ay, double bx, double by, double cx, double cy, Colour c);
    void Bar(double x0, double y0, double x1, double y1, Colour c);
    // Upper-case letters, digits and "+-/" in a 5 x 7 cell, scaled by `scale`.
    void Text(int x, int y, const std::string& text, int scale, Colour c);
    static int TextWidth(const std::string& text, int scale);

    // Top-down rows, 3 bytes a pixel in red, green, blue order.
    std::vector<std::uint8_t> Rgb() const;
    const std::vector<std::uint8_t>& Rgba() const { return pixels_; }

private:
    bool RoundedInside(double x, double y, int x0, int y0, int x1, int y1, int radius) const;

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;  // RGBA, top-down
};

}  // namespace webdraw
