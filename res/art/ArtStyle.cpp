/*
 * Draws bevelled panels, sunken wells, button faces, small pictograms and text into a QImage,
 * pixel by pixel. Wells and faces ask a Shape which pixels are covered and choose each colour from
 * the neighbours, while glyphs and letters come from string grids whose marked cells are stamped
 * as square blocks. Nothing is remembered between calls; the tables are constant and only the
 * image changes. Every pixel is written opaque without blending, so a caller must paint from back
 * to front: panel, well, face, then glyph or text.
 */
#include "art/ArtStyle.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace art {
namespace {

// top and bottom are the ends of the vertical gradient; light edges the top and left sides, dark
// the bottom and right.
struct PanelColours {
    QColor top, bottom, light, dark;
};

// Any tint other than CameraMenu gets the second, bluish set.
PanelColours PanelFor(Tint tint) {
    if (tint == Tint::CameraMenu) {
        return {{56, 40, 78}, {28, 20, 42}, {108, 86, 142}, {12, 8, 18}};
    }
    return {{42, 48, 74}, {20, 23, 38}, {86, 96, 136}, {8, 9, 16}};
}

// Shared by the normal and pressed faces; the disabled face brings its own paler outline.
const QColor kOutline{6, 8, 22};
const QColor kWellFill{11, 13, 24};
// Shade goes on the upper left rim and light on the lower right, the reverse of a raised face,
// which makes the well look sunken.
const QColor kWellShade{3, 4, 9};
const QColor kWellLight{62, 70, 104};

// Rows need at least one entry, and all should be equally long, because GlyphSize takes the width
// from the first row alone.
struct Pattern {
    Glyph glyph;
    std::vector<const char*> rows;
};

// '#' main colour, 'o' accent colour, anything else is left untouched.
const Pattern kPatterns[] = {
    {Glyph::ZoomOut, {"..#####....",
                      ".#.....#...",
                      "#.......#..",
                      "#.......#..",
                      "#.#####.#..",
                      "#.......#..",
                      "#.......#..",
                      ".#.....#...",
                      "..#####.#..",
                      ".......###.",
                      "........###",
                      ".........#."}},
    {Glyph::ZoomIn, {"..#####....",
                     ".#.....#...",
                     "#...#...#..",
                     "#...#...#..",
                     "#.#####.#..",
                     "#...#...#..",
                     "#...#...#..",
                     ".#.....#...",
                     "..#####.#..",
                     ".......###.",
                     "........###",
                     ".........#."}},
    {Glyph::Home, {"..#..",
                   ".###.",
                   "#####",
                   ".###.",
                   ".#.#.",
                   ".#.#."}},
    {Glyph::Flower, {"..#...#..",
                     ".###.###.",
                     ".#######.",
                     ".#######.",
                     "..#####..",
                     "....#....",
                     "##..#..##",
                     ".##.#.##.",
                     "..#####..",
                     "....#....",
                     "....#...."}},
    {Glyph::Mountain, {"....#........",
                       "...###.......",
                       "..#####...#..",
                       "..######.###.",
                       ".###########.",
                       "#############",
                       "#############"}},
    {Glyph::Auto, {".###.",
                   "#...#",
                   "#...#",
                   "#####",
                   "#...#",
                   "#...#",
                   "#...#"}},
    {Glyph::Camera, {"...####...",
                     "##########",
                     "###....#o#",
                     "##..##..##",
                     "##.####.##",
                     "##..##..##",
                     "###....###",
                     "##########"}},
    {Glyph::Menu, {"######",
                   "......",
                   "######",
                   "......",
                   "######"}},
    {Glyph::Cross, {"#...#",
                    ".#.#.",
                    "..#..",
                    ".#.#.",
                    "#...#"}},
    {Glyph::VideoWindow, {"#######",
                          "#.#...#",
                          "#.##..#",
                          "#.###.#",
                          "#.##..#",
                          "#.#...#",
                          "#######"}},
    {Glyph::RecordDot, {"..####..",
                        ".######.",
                        "##oo####",
                        "##o#####",
                        "########",
                        "########",
                        ".######.",
                        "..####.."}},
    {Glyph::ArrowLeft, {"..#", ".##", "###", ".##", "..#"}},
    {Glyph::ArrowRight, {"#..", "##.", "###", "##.", "#.."}},
    {Glyph::ArrowUp, {"..#..", ".###.", "#####"}},
    {Glyph::ArrowDown, {"#####", ".###.", "..#.."}},
    // The seat of the pad's 3 x 3 position lamp.
    {Glyph::Socket, {"#####", "#ooo#", "#ooo#", "#ooo#", "#####"}},
};

// A glyph without an entry falls back to the first one, ZoomOut, so the reference is valid as long
// as the table is not empty.
const Pattern& PatternOf(Glyph glyph) {
    for (const Pattern& p : kPatterns) {
        if (p.glyph == glyph) return p;
    }
    return kPatterns[0];
}

// Clips pixel by pixel, so glyphs, letters and their shadows may run over the image border. A
// scale of zero or less paints nothing.
void FillBlock(QImage& image, int x, int y, int scale, QRgb colour) {
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            const int px = x + dx, py = y + dy;
            if (image.valid(px, py)) image.setPixel(px, py, colour);
        }
    }
}

// Vertical extent of the shape, for the face gradient.
std::pair<int, int> RowsOf(const Shape& shape) {
    // Starts from an impossible range that the first covered pixel corrects. An empty shape keeps
    // it and returns last = -1, below first, which PaintFace checks for.
    int first = shape.Height(), last = -1;
    for (int y = 0; y < shape.Height(); ++y) {
        for (int x = 0; x < shape.Width(); ++x) {
            if (shape.At(x, y)) {
                first = std::min(first, y);
                last = std::max(last, y);
                // One covered pixel settles the row.
                break;
            }
        }
    }
    return {first, last};
}

}  // namespace

// Linear per channel: t = 0 gives a and t = 1 gives b. Adding 0.5 before the cast rounds to
// nearest, so halfway from 48 to 23 is 35.5 and becomes 36. Alpha is not carried over; the result
// is opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](int p, int q) { return static_cast<int>(p + (q - p) * t + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Normal leaves the switch and takes the set at the end, which also serves any value without a
// case.
FaceColours FaceFor(Look look) {
    switch (look) {
        case Look::Pressed:
            // The rims swap: the shade falls on the upper left of a face pushed in.
            return {{30, 36, 86}, {54, 64, 132}, {12, 14, 38}, {88, 102, 174}, {206, 214, 250}, {10, 12, 32}, kOutline};
        case Look::Disabled:
            // The sixth colour is fully transparent; given to PaintGlyph or PaintText as the
            // shadow, it switches the shadow pass off.
            return {{80, 82, 94}, {54, 56, 66}, {106, 108, 120}, {36, 37, 44}, {126, 128, 140}, {0, 0, 0, 0}, {22, 23, 28}};
        case Look::Normal:
            break;
    }
    return {{94, 110, 186}, {46, 54, 120}, {162, 178, 242}, {24, 28, 70}, {242, 246, 255}, {18, 22, 60}, kOutline};
}

void PaintPanel(QImage& image, Tint tint) {
    const PanelColours c = PanelFor(tint);
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 lets the last row reach the bottom colour exactly: 5 rows get t = 0,
        // 0.25, 0.5, 0.75 and 1. The test keeps a single-row image from dividing by zero.
        const QRgb row = Mix(c.top, c.bottom, h > 1 ? double(y) / (h - 1) : 0).rgb();
        for (int x = 0; x < w; ++x) {
            QRgb p = row;
            if (x == 0 || y == 0) p = c.light.rgb();
            // Comes second on purpose of order: at the top right and bottom left corners both
            // tests hold, and dark wins.
            if (x == w - 1 || y == h - 1) p = c.dark.rgb();
            image.setPixel(x, y, p);
        }
    }
}

// The point is where the shape's own (0, 0) lands in the image; parts that fall outside are
// skipped.
void PaintWell(QImage& image, const Shape& shape, QPoint at) {
    for (int y = 0; y < shape.Height(); ++y) {
        for (int x = 0; x < shape.Width(); ++x) {
            if (!shape.At(x, y) || !image.valid(at.x() + x, at.y() + y)) continue;
            QColor c = kWellFill;
            // A rim pixel is one whose neighbour lies outside the shape. The upper left test comes
            // first, so a pixel open on both sides is shaded. The neighbour lookups reach one step
            // beyond the shape's box, so At must answer for -1 and for Width() or Height().
            if (!shape.At(x - 1, y) || !shape.At(x, y - 1)) {
                c = kWellShade;
            } else if (!shape.At(x + 1, y) || !shape.At(x, y + 1)) {
                c = kWellLight;
            }
            image.setPixel(at.x() + x, at.y() + y, c.rgb());
        }
    }
}

void PaintFace(QImage& image, const Shape& shape, QPoint at, Look look) {
    const FaceColours c = FaceFor(look);
    // The gradient spans only the rows the shape really covers, so empty rows above or below do
    // not dull its end colours.
    const auto [first, last] = RowsOf(shape);
    for (int y = 0; y < shape.Height(); ++y) {
        // With covered rows 2 to 10, row 6 gets 4 / 8 = 0.5. A shape one row high stays at the top
        // colour. Rows outside the range hold no covered pixel, so their mix is never painted.
        const double t = last > first ? double(y - first) / (last - first) : 0;
        const QColor face = Mix(c.top, c.bottom, t);
        for (int x = 0; x < shape.Width(); ++x) {
            if (!shape.At(x, y) || !image.valid(at.x() + x, at.y() + y)) continue;
            QColor p = face;
            // Works from the outside in: the outline first, then the pixels just inside it as a
            // bevel, and the gradient for the rest. Where a pixel touches the outline on opposite
            // sides, as in a narrow part, the light rim wins over the dark one.
            if (shape.IsEdge(x, y)) {
                p = c.outline;
            } else if (shape.IsEdge(x - 1, y) || shape.IsEdge(x, y - 1)) {
                p = c.light;
            } else if (shape.IsEdge(x + 1, y) || shape.IsEdge(x, y + 1)) {
                p = c.dark;
            }
            image.setPixel(at.x() + x, at.y() + y, p.rgb());
        }
    }
}

// ZoomOut has 11 columns and 12 rows, so at scale 2 it measures 22 x 24. The extra pixel that a
// shadow adds to the right and below is not counted.
QSize GlyphSize(Glyph glyph, int scale) {
    const Pattern& p = PatternOf(glyph);
    return QSize(static_cast<int>(std::strlen(p.rows.front())) * scale, static_cast<int>(p.rows.size()) * scale);
}

void PaintGlyph(QImage& image, Glyph glyph, QPoint topLeft, int scale, QColor main, QColor accent,
                QColor shadow) {
    const Pattern& p = PatternOf(glyph);
    // One pass over the grid paints only the cells holding the given key, which lets the shadow,
    // main and accent layers go down one after another.
    const auto each = [&](char key, QPoint offset, QRgb colour) {
        for (std::size_t row = 0; row < p.rows.size(); ++row) {
            for (std::size_t col = 0; p.rows[row][col] != '\0'; ++col) {
                if (p.rows[row][col] != key) continue;
                FillBlock(image, topLeft.x() + static_cast<int>(col) * scale + offset.x(),
                          topLeft.y() + static_cast<int>(row) * scale + offset.y(), scale, colour);
            }
        }
    };
    // The shadow must go first, since the main pass then covers all but its lower right fringe.
    // Its offset is one image pixel whatever the scale, and accent cells cast none. Alpha only
    // decides whether it is drawn; rgb() makes it solid.
    if (shadow.alpha() != 0) each('#', QPoint(1, 1), shadow.rgb());
    each('#', QPoint(), main.rgb());
    each('o', QPoint(), accent.rgb());
}

// Integer division leaves an odd spare pixel on the right or bottom: an 11 wide glyph in a 20 wide
// area gets 4 pixels on the left and 5 on the right. The shift is added after centring.
QPoint CentredGlyph(Glyph glyph, const QRect& area, int scale, QPoint shift) {
    const QSize size = GlyphSize(glyph, scale);
    return QPoint(area.x() + (area.width() - size.width()) / 2 + shift.x(),
                  area.y() + (area.height() - size.height()) / 2 + shift.y());
}

}  // namespace art

namespace art {
namespace {

// Always five rows, but the width may differ by letter. It is read from the first row and used to
// index the others, so no row may be shorter than that.
struct Letter {
    char c;
    const char* rows[5];
};

// Holds capitals only; there are no lower-case forms, so text has to be passed in upper case to
// appear. The order does not matter to the lookup.
const Letter kLetters[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},     {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},     {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},     {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},     {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},     {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},     {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},     {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}},     {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},     {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},     {'V', {"#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},     {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},     {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}},     {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},     {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},     {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},     {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "##."}},     {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'%', {"#.#", "..#", ".#.", "#..", "#.#"}},     {'+', {"...", ".#.", "###", ".#.", "..."}},
    {'-', {"...", "...", "###", "...", "..."}},     {' ', {"..", "..", "..", "..", ".."}},
};

// Returns null for a character without a form; TextWidth and PaintText both skip it, leaving no
// gap, so measure and drawing agree.
const Letter* LetterOf(char c) {
    for (const Letter& l : kLetters) {
        if (l.c == c) return &l;
    }
    return nullptr;
}

}  // namespace

// Letters are separated by one column, with none after the last. "ZOOM" is 3 + 1 + 3 + 1 + 3 + 1 +
// 5 = 17 columns, or 34 pixels at scale 2. Empty text gives 0.
int TextWidth(const char* text, int scale) {
    int width = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const Letter* l = LetterOf(*p);
        if (l == nullptr) continue;
        // The gap is added before a letter, once something precedes it, so skipped characters at
        // either end cost nothing.
        if (width > 0) width += 1;
        width += static_cast<int>(std::strlen(l->rows[0]));
    }
    return width * scale;
}

void PaintText(QImage& image, const char* text, QPoint topLeft, int scale, QColor main, QColor shadow) {
    // Each pass lays out the whole text again from the left, shifted by its offset.
    const auto pass = [&](QPoint offset, QRgb colour) {
        int x = topLeft.x();
        for (const char* p = text; *p != '\0'; ++p) {
            const Letter* l = LetterOf(*p);
            if (l == nullptr) continue;
            const int w = static_cast<int>(std::strlen(l->rows[0]));
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < w; ++col) {
                    if (l->rows[row][col] == '#') {
                        FillBlock(image, x + col * scale + offset.x(), topLeft.y() + row * scale + offset.y(),
                                  scale, colour);
                    }
                }
            }
            // Must use the same one-column gap as TextWidth, or text placed by its measured width
            // would sit off centre.
            x += (w + 1) * scale;
        }
    };
    // The shadow of the whole text is finished before any letter is drawn, so no letter's shadow
    // can fall on its neighbour's strokes.
    if (shadow.alpha() != 0) pass(QPoint(1, 1), shadow.rgb());
    pass(QPoint(), main.rgb());
}

}  // namespace art
