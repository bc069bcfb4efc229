/*
 * Paints shapes and text into a top-down RGBA buffer with smooth edges. The shape methods work out
 * how much of a pixel they cover and pass that share to Blend, which mixes the colour over what is
 * already there, so later calls lie on top of earlier ones. Text is built from Bar calls and Disc
 * from Ring. Blend and Set drop pixels outside the canvas, so shapes may hang over its edge.
 * Coordinates are pixels with y growing downwards.
 */
#include "remote/web/draw/Canvas.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace webdraw {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphGap = 1;
// 4 x 4 gives 16 sample points a pixel, so edge coverage moves in steps of 1/16. Bar doesn't
// sample; it computes its coverage exactly.
constexpr int kSamples = 4;  // per axis, for the edges of filled shapes

// One row a string, '#' set. Only the characters the pictures use.
const std::map<char, const char*>& Glyphs() {
    // Text reads 35 characters from each string, 7 rows of 5, without checking the length, so a
    // new glyph must have exactly that many. Row gy, column gx is at gy * 5 + gx.
    static const std::map<char, const char*> glyphs = {
        {'A', " ### #   ##   #######   ##   ##   #"},
        {'C', " ### #   ##    #    #    #   # ### "},
        {'E', "######    #### #    #    #    #####"},
        {'F', "######    #### #    #    #    #    "},
        {'H', "#   ##   ##   #######   ##   ##   #"},
        {'I', " ###   #    #    #    #    #   ### "},
        {'L', "#    #    #    #    #    #    #####"},
        {'M', "#   ### ### # ##   ##   ##   ##   #"},
        {'N', "#   ###  ## # ##  ###   ##   ##   #"},
        {'O', " ### #   ##   ##   ##   ##   # ### "},
        {'P', "#### #   ##   ##### #    #    #    "},
        {'R', "#### #   ##   ##### # #  #  # #   #"},
        {'S', " #####    #     ###     #    ##### "},
        {'T', "#####  #    #    #    #    #    #  "},
        {'U', "#   ##   ##   ##   ##   ##   # ### "},
        {'V', "#   ##   ##   ##   ##   # # #   #  "},
        {'Z', "#####    #   #   #   #   #    #####"},
        {'1', "  #   ##    #    #    #    #   ### "},
        {'X', "#   ##   # # #   #   # # #   ##   #"},
        {'+', "       #    #  #####  #    #       "},
        {'-', "               #####               "},
        {'/', "    #    #   #   #   #   #    #    "},
        {' ', "                                   "},
    };
    return glyphs;
}

// Cross product of a-to-b and a-to-p: zero on the line, with opposite signs on its two sides. As y
// grows downwards, a positive value means a, b, p turn clockwise on the screen.
double EdgeSide(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

}  // namespace

// The cast comes first so that the byte count is computed in size_t, not int. Set is used rather
// than Blend so that the background's alpha is stored as given, even when it is transparent.
Canvas::Canvas(int width, int height, Colour background)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Set(x, y, background);
        }
    }
}

// Overwrites all four bytes, alpha included, where Blend would mix.
void Canvas::Set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void Canvas::Blend(int x, int y, Colour c, double coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) {
        return;
    }
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    // "Over" mixing with colours not premultiplied by alpha. Opaque red 200 at coverage 0.5 over
    // opaque black gives source 0.5, out 1 and red 100. Over a fully transparent pixel, out is
    // 0.5, red stays 200 and alpha becomes 128.
    const double source = std::min(1.0, coverage) * c.a / 255.0;
    const double below = p[3] / 255.0;
    const double out = source + below * (1 - source);
    // Both layers are fully transparent; mix would divide by zero.
    if (out <= 0) {
        return;
    }
    auto mix = [&](std::uint8_t s, std::uint8_t d) {
        return static_cast<std::uint8_t>(std::lround((s * source + d * below * (1 - source)) / out));
    };
    p[0] = mix(c.r, p[0]);
    p[1] = mix(c.g, p[1]);
    p[2] = mix(c.b, p[2]);
    p[3] = static_cast<std::uint8_t>(std::lround(out * 255));
}

void Canvas::VerticalGradient(int x0, int y0, int x1, int y1, Colour top, Colour bottom) {
    for (int y = y0; y < y1; ++y) {
        // Dividing by the row count less one makes the last row exactly the bottom colour: five
        // rows get t = 0, 0.25, 0.5, 0.75, 1. A single row takes the top colour instead of
        // dividing by zero.
        const double t = y1 - y0 > 1 ? double(y - y0) / (y1 - y0 - 1) : 0;
        const Colour c{static_cast<std::uint8_t>(top.r + (bottom.r - top.r) * t),
                       static_cast<std::uint8_t>(top.g + (bottom.g - top.g) * t),
                       static_cast<std::uint8_t>(top.b + (bottom.b - top.b) * t),
                       static_cast<std::uint8_t>(top.a + (bottom.a - top.a) * t)};
        for (int x = x0; x < x1; ++x) {
            Blend(x, y, c);
        }
    }
}

// Pulls the point to the nearest spot of the box shrunk by radius, then tests the distance to it.
// In a box 0..10 with radius 3, (0.5, 0.5) is pulled to (3, 3); 12.5 > 9, so it is outside. The
// box must be at least 2 * radius wide and high, as std::clamp needs its lower bound not above the
// upper.
bool Canvas::RoundedInside(double x, double y, int x0, int y0, int x1, int y1, int radius) const {
    if (x < x0 || y < y0 || x >= x1 || y >= y1) {
        return false;
    }
    const double cx = std::clamp(x, double(x0 + radius), double(x1 - radius));
    const double cy = std::clamp(y, double(y0 + radius), double(y1 - radius));
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= double(radius) * radius;
}

void Canvas::RaisedBox(int x0, int y0, int x1, int y1, int radius, Colour face) {
    auto shade = [](Colour c, int d) {
        auto f = [d](int v) { return static_cast<std::uint8_t>(std::clamp(v + d, 0, 255)); };
        return Colour{f(c.r), f(c.g), f(c.b), c.a};
    };
    const Colour light = shade(face, 60);
    const Colour dark = shade(face, -70);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int inside = 0;
            int rim = 0;  // > 0 light rim, < 0 dark rim
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples;
                    const double py = y + (sy + 0.5) / kSamples;
                    if (!RoundedInside(px, py, x0, y0, x1, y1, radius)) {
                        continue;
                    }
                    ++inside;
                    // A sample is on the light rim when the point 2 pixels up and left of it is
                    // outside the box, and on the dark rim when the point 2 pixels down and right
                    // is. Light is tested first and wins where both hold, as at the upper-right
                    // and lower-left corners.
                    if (!RoundedInside(px - 2, py - 2, x0, y0, x1, y1, radius)) {
                        ++rim;
                    } else if (!RoundedInside(px + 2, py + 2, x0, y0, x1, y1, radius)) {
                        --rim;
                    }
                }
            }
            if (inside == 0) {
                continue;
            }
            // The face fades from 25 brighter at the top to nearly 25 darker at the bottom; in a
            // box of 20 rows, row 10 has the plain face colour.
            const double t = double(y - y0) / std::max(1, y1 - y0);
            Colour c = shade(face, static_cast<int>(25 - 50 * t));
            // The rim replaces the face colour once its net count passes a quarter of the inside
            // samples: at least 5 of 16 in a full pixel. The division is whole, so with 3 inside
            // samples one is enough.
            if (rim > inside / 4) {
                c = light;
            } else if (-rim > inside / 4) {
                c = dark;
            }
            Blend(x, y, c, double(inside) / (kSamples * kSamples));
        }
    }
}

void Canvas::Disc(double cx, double cy, double radius, Colour c) {
    // A thickness equal to the radius puts the inner edge at 0, which leaves no hole.
    Ring(cx, cy, radius, radius, c);
}

void Canvas::Ring(double cx, double cy, double radius, double thickness, Colour c) {
    const int x0 = static_cast<int>(std::floor(cx - radius));
    const int x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius));
    const int y1 = static_cast<int>(std::ceil(cy + radius));
    // Negative when the thickness exceeds the radius; the ring is then a full disc.
    const double inner = radius - thickness;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double dx = x + (sx + 0.5) / kSamples - cx;
                    const double dy = y + (sy + 0.5) / kSamples - cy;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (d <= radius && d >= inner) {
                        ++hits;
                    }
                }
            }
            Blend(x, y, c, double(hits) / (kSamples * kSamples));
        }
    }
}

void Canvas::Triangle(double ax, double ay, double bx, double by, double cx, double cy, Colour c) {
    const int x0 = static_cast<int>(std::floor(std::min({ax, bx, cx})));
    const int x1 = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
    const int y0 = static_cast<int>(std::floor(std::min({ay, by, cy})));
    const int y1 = static_cast<int>(std::ceil(std::max({ay, by, cy})));
    // The corners may come in either order. Their turning direction decides whether inside means
    // all three edge values are at least zero or at most zero.
    const bool clockwise = EdgeSide(ax, ay, bx, by, cx, cy) > 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples;
                    const double py = y + (sy + 0.5) / kSamples;
                    const double e0 = EdgeSide(ax, ay, bx, by, px, py);
                    const double e1 = EdgeSide(bx, by, cx, cy, px, py);
                    const double e2 = EdgeSide(cx, cy, ax, ay, px, py);
                    const bool inside = clockwise ? (e0 >= 0 && e1 >= 0 && e2 >= 0)
                                                  : (e0 <= 0 && e1 <= 0 && e2 <= 0);
                    hits += inside ? 1 : 0;
                }
            }
            Blend(x, y, c, double(hits) / (kSamples * kSamples));
        }
    }
}

void Canvas::Bar(double x0, double y0, double x1, double y1, Colour c) {
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y) {
        for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
            // Width and height of the overlap with this pixel. A bar from 1.25 to 3.5 covers
            // pixels 1, 2 and 3 by 0.75, 1 and 0.5. Each side is cut off at zero before
            // multiplying, since two negative sides would give a positive area.
            const double w = std::min(x1, x + 1.0) - std::max(x0, double(x));
            const double h = std::min(y1, y + 1.0) - std::max(y0, double(y));
            Blend(x, y, c, std::max(0.0, w) * std::max(0.0, h));
        }
    }
}

int Canvas::TextWidth(const std::string& text, int scale) {
    if (text.empty()) {
        return 0;
    }
    // The last character has no gap after it: "ZOOM" at scale 2 is 4 * 6 * 2 - 2 = 46 pixels.
    return static_cast<int>(text.size()) * (kGlyphWidth + kGlyphGap) * scale - kGlyphGap * scale;
}

void Canvas::Text(int x, int y, const std::string& text, int scale, Colour c) {
    for (char ch : text) {
        auto glyph = Glyphs().find(ch);
        if (glyph != Glyphs().end()) {
            for (int gy = 0; gy < kGlyphHeight; ++gy) {
                for (int gx = 0; gx < kGlyphWidth; ++gx) {
                    if (glyph->second[gy * kGlyphWidth + gx] == '#') {
                        Bar(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c);
                    }
                }
            }
        }
        // Characters without a glyph draw nothing but still take their cell, which keeps the drawn
        // length equal to TextWidth.
        x += (kGlyphWidth + kGlyphGap) * scale;
    }
}

// Drops alpha without mixing in any background, so a translucent pixel comes out in its full
// stored colour.
std::vector<std::uint8_t> Canvas::Rgb() const {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width_) * height_ * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width_) * height_; i < n; ++i) {
        rgb[i * 3] = pixels_[i * 4];
        rgb[i * 3 + 1] = pixels_[i * 4 + 1];
        rgb[i * 3 + 2] = pixels_[i * 4 + 2];
    }
    return rgb;
}

}  // namespace webdraw
