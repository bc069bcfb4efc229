/*
 * Puts the finished bitmaps together into pictures for checking by eye. ComposeDashboard copies a
 * background and lays the controls, the pad and the text box over it, picking pressed or disabled
 * pictures when asked for states. DrawContactSheet enlarges both compositions and every bitmap,
 * keeps the icons at their own size, then runs one layout routine twice, first to measure the
 * sheet and then to paint it. The source pictures are only read.
 */
#include "art/ContactSheet.h"

#include <algorithm>
#include <string>

#include "art/ArtStyle.h"

namespace art {
namespace {

constexpr int kGap = 16;
// Two panels side by side with a gap before, between and after them: 2 * 136 * 4 + 3 * 16 = 1136
// pixels.
constexpr int kSheetWidth = 2 * 136 * kSheetZoom + 3 * kGap;
constexpr int kLabelScale = 2;
// Five font rows at scale 2 make 10 pixels; the other 6 hold the 4-pixel space above the label and
// 2 below it.
constexpr int kLabelHeight = 5 * kLabelScale + 6;
const QColor kSheetBack{92, 94, 98};
const QColor kSheetText{250, 250, 250};
const QRgb kLampColour = qRgb(0, 255, 0);

// The text box's fade (the Dashboard's own drawing): accent at both edges, the
// background colour in the middle, one column at a time.
void PaintTextBox(QImage& image, const char* text, QColor accent, QColor textColour) {
    const QRect r = kTextBox;
    const int half = r.width() / 2;
    const auto fade = [&](int first, int last, QColor from, QColor to) {
        for (int x = first; x <= last; ++x) {
            // The test on last and first avoids dividing by zero when a fade is a single column.
            const QRgb c = Mix(from, to, last > first ? double(x - first) / (last - first) : 0).rgb();
            for (int y = r.top(); y <= r.bottom(); ++y) image.setPixel(x, y, c);
        }
    };
    // The box is 95 columns wide, so half is 47 and the fades cover columns 15 to 61 and 63 to
    // 109. Column 62 belongs to neither and gets its black from this fill.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) image.setPixel(x, y, qRgb(0, 0, 0));
    }
    fade(r.left(), r.left() + half - 1, accent, Qt::black);
    fade(r.right() - half + 1, r.right(), Qt::black, accent);
    PaintText(image, text, QPoint(r.center().x() - TextWidth(text) / 2 + 1, r.top() + 2), 1, textColour);
}

// Lays a picture with alpha over the sheet.
void Blend(QImage& onto, const QImage& picture, QPoint at) {
    // Icons arrive with premultiplied alpha. Mix applies the alpha itself, so the colours must be
    // unmultiplied first or half-transparent edges would come out too dark.
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb src = straight.pixel(x, y);
            const QColor under = QColor::fromRgb(onto.pixel(at.x() + x, at.y() + y));
            onto.setPixel(at.x() + x, at.y() + y,
                          Mix(under, QColor::fromRgb(src), qAlpha(src) / 255.0).rgb());
        }
    }
}

// Copies a picture without blending. A null mask copies the full rectangle; otherwise the mask
// must be at least as large as the picture.
void Blit(QImage& onto, const QImage& picture, const QImage* mask, QPoint at) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Only the colour bits are compared, because an opaque black pixel still has its alpha
            // bits set.
            if (mask != nullptr && (mask->pixel(x, y) & 0xFFFFFF) == 0) continue;
            onto.setPixel(at.x() + x, at.y() + y, picture.pixel(x, y));
        }
    }
}

// Ids not listed keep their normal picture even on the states panel.
int PictureFor(const Control& c, bool states) {
    if (!states) return c.normal;
    switch (c.id) {
        case 0:
        case 2:
        case 3: return c.pressed;
        case 7:
        case 8:
        case 9: return c.disabled;
        default: return c.normal;
    }
}

// Nearest-neighbour scaling turns each pixel into a plain zoom x zoom block, so single-pixel rims
// can be inspected unblurred.
QImage Zoomed(const QImage& image, int zoom) {
    return image.scaled(image.width() * zoom, image.height() * zoom, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

}  // namespace

// Looks pictures up with at(), which throws if the map lacks an id.
QImage ComposeDashboard(const Bitmaps& bitmaps, bool states) {
    QImage out = bitmaps.at(states ? kBackgroundCameraMenuId : kBackgroundId).convertToFormat(QImage::Format_RGB32);
    for (const Control& c : DashboardControls()) {
        // The camera-menu button stands in for the record button only on the variant panel.
        if (c.id == (states ? 10 : 12)) continue;
        const QImage* mask = c.rectangular ? nullptr : &bitmaps.at(c.mask);
        Blit(out, bitmaps.at(PictureFor(c, states)), mask, c.at);
    }
    Blit(out, bitmaps.at(states ? kPadPressedId : kPadNormalId), nullptr, kPadAt);
    if (states) {
        // Zone 2 is up, so the lamp lands at (5, 18) + (26, 9) = (31, 27). It is painted after the
        // pad, which would otherwise cover it.
        const QPoint lamp = kPadAt + PadZones()[2].lamp;
        for (int y = 0; y < kLampSize; ++y) {
            for (int x = 0; x < kLampSize; ++x) out.setPixel(lamp.x() + x, lamp.y() + y, kLampColour);
        }
        PaintTextBox(out, "150%", QColor(0, 0, 255), QColor(255, 255, 255));
    } else {
        PaintTextBox(out, "100%", Qt::black, QColor(200, 200, 200));
    }
    return out;
}

QImage DrawContactSheet(const Bitmaps& bitmaps, const std::map<int, QImage>& iconsBySize) {
    struct Tile {
        QImage picture;
        std::string label;
    };
    std::vector<Tile> wide = {{Zoomed(ComposeDashboard(bitmaps, false), kSheetZoom), "DASHBOARD"},
                              {Zoomed(ComposeDashboard(bitmaps, true), kSheetZoom), "PRESSED CHECKED DISABLED"}};
    std::vector<Tile> tiles;
    for (const auto& [id, picture] : bitmaps) tiles.push_back({Zoomed(picture, kSheetZoom), std::to_string(id)});
    std::vector<Tile> icons;
    for (const auto& [size, picture] : iconsBySize) {
        icons.push_back({picture, "128-" + std::to_string(size)});
    }

    // Lays the rows out; draws them when given the sheet.
    const auto layout = [&](QImage* sheet) {
        // Nothing in here may depend on whether a sheet was given, since the measured height must
        // match the painted rows.
        int y = kGap;
        for (const std::vector<Tile>* row : {&wide, &tiles, &icons}) {
            int x = kGap, rowHeight = 0;
            for (const Tile& t : *row) {
                const int w = std::max(t.picture.width(), TextWidth(t.label.c_str(), kLabelScale));
                // The second panel starts at 16 + 544 + 16 = 576 and ends at 1120, exactly the
                // limit, so both share a row. The x > kGap test stops an over-wide first tile from
                // opening an empty row.
                if (x + w > kSheetWidth - kGap && x > kGap) {
                    x = kGap;
                    y += rowHeight + kGap;
                    rowHeight = 0;
                }
                if (sheet != nullptr) {
                    Blend(*sheet, t.picture, QPoint(x, y));
                    PaintText(*sheet, t.label.c_str(), QPoint(x, y + t.picture.height() + 4), kLabelScale,
                              kSheetText);
                }
                x += w + kGap;
                rowHeight = std::max(rowHeight, t.picture.height() + kLabelHeight);
            }
            y += rowHeight + 2 * kGap;
        }
        return y;
    };
    QImage sheet(kSheetWidth, layout(nullptr), QImage::Format_RGB32);
    sheet.fill(kSheetBack);
    layout(&sheet);
    return sheet;
}

}  // namespace art
