#include "art/DashboardArt.h"

#include <cmath>
#include <cstdlib>

#include "art/ArtStyle.h"
#include "art/Shape.h"

namespace art {
namespace {

const std::vector<Control> kControls = {
    // id  position    size      rect   check  normal pressed hover mask disabled
    {0, {123, 4}, {11, 11}, true, false, 137, 138, 138, 137, 137},
    {11, {111, 4}, {11, 11}, true, false, 271, 272, 272, 271, 271},
    {1, {66, 24}, {28, 27}, false, false, 139, 140, 139, 167, 139},
    {2, {101, 24}, {28, 27}, false, false, 141, 142, 141, 170, 141},
    {3, {90, 27}, {15, 20}, false, false, 145, 146, 145, 168, 145},
    {5, {2, 3}, {10, 11}, true, false, 155, 156, 155, 155, 155},
    {6, {37, 80}, {16, 16}, true, false, 157, 158, 157, 157, 157},
    {7, {65, 68}, {30, 29}, false, false, 159, 160, 159, 165, 161},
    {8, {100, 68}, {30, 29}, false, false, 162, 163, 162, 166, 164},
    {9, {90, 72}, {15, 20}, false, true, 171, 172, 171, 174, 173},
    {10, {11, 80}, {16, 16}, true, true, 175, 176, 175, 175, 177},
    {12, {11, 80}, {16, 16}, true, false, 157, 158, 157, 157, 157},
};

const std::vector<PadZone> kZones = {
    {183, {8, 19}}, {184, {43, 19}}, {185, {26, 9}}, {181, {26, 29}}, {182, {26, 19}},
};

// Zoom and focus are each a rocker: a round button on either side of a
// narrow pill (zoom home, auto focus), all three on one axis. The round
// buttons' rectangles overlap the pill's, so their shapes stop one column
// short of it and a dark gap separates the three.
constexpr double kRockerAxis = 97.5;   // panel x of the pills' middle
constexpr double kRockerReach = 18.0;  // from the axis to a round button's centre
constexpr int kPillLeft = 92;          // panel columns of the pills, both ends included
constexpr int kPillRight = 102;
constexpr int kPillWidth = kPillRight - kPillLeft + 1;
// A little under half the button's height: a full half leaves a lone pixel at the top and bottom.
constexpr double kZoomRadius = 13.3;
constexpr double kFocusRadius = 14.3;
constexpr double kSmallButtonRadius = 2.5;  // rounds off the corner pixel of the small buttons

// The pad: a rounded face, a raised home disc in the middle, and the four
// direction zones split along the pad's diagonals.
constexpr double kPadRadius = 10.0;
constexpr double kPadCentreRadius = 6.5;
const QColor kLampOff{16, 46, 30};
const QColor kLampOffDisabled{58, 60, 68};

enum class Side { Left, Right };

// Shapes are drawn `scale` pixels to a panel pixel; the geometry is the panel's.
Shape Round(const Control& c, double radius, Side side, int scale) {
    const double cx = kRockerAxis + (side == Side::Left ? -kRockerReach : kRockerReach) - c.at.x();
    const double cy = c.size.height() / 2.0;
    return Shape(c.size.width() * scale, c.size.height() * scale, [=](int x, int y) {
        // The gap to the pill is whole panel columns at every scale, as in the mask.
        const int panelX = c.at.x() + x / scale;
        if (side == Side::Left ? panelX >= kPillLeft - 1 : panelX <= kPillRight + 1) return false;
        const double dx = (x + 0.5) / scale - cx, dy = (y + 0.5) / scale - cy;
        return dx * dx + dy * dy <= radius * radius;
    });
}

Shape Pill(const Control& c, int scale) {
    const int left = (kPillLeft - c.at.x()) * scale;
    const Shape pill = Shape::Rounded(kPillWidth * scale, c.size.height() * scale, kPillWidth * scale / 2.0);
    return Shape(c.size.width() * scale, c.size.height() * scale, [&](int x, int y) { return pill.At(x - left, y); });
}

// A shape drawn finer than a panel pixel, kept within the panel-pixel shape it
// refines: the window's mask is in panel pixels, and cuts away what lies outside it.
Shape Within(const Shape& fine, const Shape& coarse, int scale) {
    return Shape(fine.Width(), fine.Height(),
                 [&](int x, int y) { return fine.At(x, y) && coarse.At(x / scale, y / scale); });
}

Shape FineShapeOf(const Control& c, int scale) {
    switch (c.id) {
        case 1: return Round(c, kZoomRadius, Side::Left, scale);
        case 2: return Round(c, kZoomRadius, Side::Right, scale);
        case 7: return Round(c, kFocusRadius, Side::Left, scale);
        case 8: return Round(c, kFocusRadius, Side::Right, scale);
        case 3:
        case 9: return Pill(c, scale);
        default: return Shape::Rounded(c.size.width() * scale, c.size.height() * scale, kSmallButtonRadius * scale);
    }
}

Shape ShapeOf(const Control& c, int scale = 1) {
    const Shape fine = FineShapeOf(c, scale);
    return scale == 1 ? fine : Within(fine, FineShapeOf(c, 1), scale);
}

QRect Scaled(const QRect& r, int scale) { return QRect(r.topLeft() * scale, r.size() * scale); }

// Where a glyph is centred: the round buttons' circle, the pill, or the whole button.
QRect GlyphArea(const Control& c) {
    const int w = c.size.width(), h = c.size.height();
    const double axis = kRockerAxis - c.at.x();
    const auto circle = [&](double cx) { return QRect(static_cast<int>(std::lround(cx - h / 2.0)), 0, h, h); };
    switch (c.id) {
        case 1:
        case 7: return circle(axis - kRockerReach);
        case 2:
        case 8: return circle(axis + kRockerReach);
        case 3:
        case 9: return QRect(kPillLeft - c.at.x(), 0, kPillWidth, h);
        default: return QRect(0, 0, w, h);
    }
}

Glyph GlyphOf(int id) {
    switch (id) {
        case 0: return Glyph::Cross;
        case 11: return Glyph::VideoWindow;
        case 1: return Glyph::ZoomOut;
        case 2: return Glyph::ZoomIn;
        case 3: return Glyph::Home;
        case 5: return Glyph::Menu;
        case 7: return Glyph::Flower;
        case 8: return Glyph::Mountain;
        case 9: return Glyph::Auto;
        case 10: return Glyph::RecordDot;
        default: return Glyph::Camera;
    }
}

// Nudges that set a glyph's visual centre (the magnifier's lens, not its handle) on the face's centre.
QPoint GlyphNudge(Glyph g) {
    switch (g) {
        case Glyph::ZoomOut:
        case Glyph::ZoomIn: return QPoint(1, 1);
        default: return QPoint(0, 0);
    }
}

struct GlyphColours {
    QColor main, accent;
};

GlyphColours ColoursOf(const Control& c, Look look, bool checked) {
    const FaceColours f = FaceFor(look);
    if (c.id == 10) {
        if (look == Look::Disabled) return {f.glyph, Mix(f.glyph, Qt::white, 0.2)};
        if (checked) return {kRecordRedLit, QColor(255, 214, 204)};
        return {kRecordRed, QColor(255, 150, 140)};
    }
    if (c.id == 9 && checked && look != Look::Disabled) return {kLamp, kLamp};
    if (GlyphOf(c.id) == Glyph::Camera) return {f.glyph, look == Look::Disabled ? f.glyph : kLamp};
    return {f.glyph, f.glyph};
}

QImage DrawBackground(Tint tint, int scale) {
    QImage image(kPanelSize * scale, QImage::Format_RGB32);
    PaintPanel(image, tint);
    const auto well = [&](QRect r, double radius) {
        PaintWell(image, Shape::Rounded(r.width() * scale, r.height() * scale, radius * scale), r.topLeft() * scale);
    };
    well(QRect(1, 2, 12, 13), 2.5);                     // menu
    well(QRect(14, 3, 121, 13), 2.5);                   // text box, video window, hide
    well(QRect(kPadAt - QPoint(1, 1), kPadSize + QSize(2, 2)), kPadRadius + 1);
    well(QRect(64, 22, 67, 31), 14.5);                  // zoom rocker
    well(QRect(63, 66, 69, 33), 15.5);                  // focus rocker
    well(QRect(10, 79, 18, 18), 3.5);                   // record / camera menu
    well(QRect(36, 79, 18, 18), 3.5);                   // snapshot
    const char* mark = "VISTRELO";
    const QPoint at(32 * scale - TextWidth(mark, scale) / 2, 103 * scale);
    PaintText(image, mark, at, scale, Mix(kLabel, QColor(tint == Tint::CameraMenu ? 180 : 60, 70, 120), 0.45),
              QColor(6, 7, 12));
    return image;
}

QImage MaskOf(const Shape& shape) {
    QImage mask(shape.Width(), shape.Height(), QImage::Format_RGB32);
    for (int y = 0; y < shape.Height(); ++y) {
        for (int x = 0; x < shape.Width(); ++x) {
            mask.setPixel(x, y, shape.At(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    return mask;
}

QImage DrawButton(const QImage& background, const Control& c, Look look, bool checked, int scale) {
    QImage image = background.copy(Scaled(QRect(c.at, c.size), scale));
    const Shape shape = ShapeOf(c, scale);
    PaintFace(image, shape, QPoint(0, 0), look);
    const Glyph g = GlyphOf(c.id);
    const QPoint shift = GlyphNudge(g) + (look == Look::Pressed ? QPoint(1, 1) : QPoint(0, 0));
    const GlyphColours colours = ColoursOf(c, look, checked);
    PaintGlyph(image, g, CentredGlyph(g, Scaled(GlyphArea(c), scale), scale, shift * scale), scale, colours.main,
               colours.accent, FaceFor(look).glyphShadow);
    return image;
}

Shape PadShape(int scale = 1) {
    const Shape fine = Shape::Rounded(kPadSize.width() * scale, kPadSize.height() * scale, kPadRadius * scale);
    return scale == 1 ? fine : Within(fine, PadShape(1), scale);
}

// The direction zone of a pad pixel, or -1 off the pad.
int ZoneOf(const Shape& pad, int x, int y, int scale = 1) {
    if (!pad.At(x, y)) return -1;
    const double cx = kPadSize.width() / 2.0, cy = kPadSize.height() / 2.0;
    const double dx = (x + 0.5) / scale - cx, dy = (y + 0.5) / scale - cy;
    if (dx * dx + dy * dy <= kPadCentreRadius * kPadCentreRadius) return 4;
    // Along the diagonals of the pad's rectangle.
    if (std::abs(dx) * cy > std::abs(dy) * cx) return dx < 0 ? 0 : 1;
    return dy < 0 ? 2 : 3;
}

QImage DrawPad(const QImage& background, Look look, int scale) {
    QImage image = background.copy(Scaled(QRect(kPadAt, kPadSize), scale));
    const Shape pad = PadShape(scale);
    PaintFace(image, pad, QPoint(0, 0), look);
    PaintFace(image, Shape(pad.Width(), pad.Height(), [&](int x, int y) { return ZoneOf(pad, x, y, scale) == 4; }),
              QPoint(0, 0), look);
    const FaceColours f = FaceFor(look);
    const QPoint shift = look == Look::Pressed ? QPoint(1, 1) : QPoint(0, 0);
    const struct {
        Glyph glyph;
        QPoint at;
    } arrows[] = {{Glyph::ArrowLeft, {3, 18}}, {Glyph::ArrowRight, {49, 18}},
                  {Glyph::ArrowUp, {25, 3}}, {Glyph::ArrowDown, {25, 35}}};
    for (const auto& a : arrows)
        PaintGlyph(image, a.glyph, (a.at + shift) * scale, scale, f.glyph, f.glyph, f.glyphShadow);
    // The lamps' seats stay put when the pad is pushed in, as the lamp is drawn at a fixed place.
    for (const PadZone& z : kZones) {
        PaintGlyph(image, Glyph::Socket, (z.lamp - QPoint(1, 1)) * scale, scale, f.outline,
                   look == Look::Disabled ? kLampOffDisabled : kLampOff);
    }
    return image;
}

QImage ZoneMask(int direction) {
    const Shape pad = PadShape();
    return MaskOf(Shape(pad.Width(), pad.Height(), [&](int x, int y) { return ZoneOf(pad, x, y) == direction; }));
}

}  // namespace

const std::vector<Control>& DashboardControls() { return kControls; }
const std::vector<PadZone>& PadZones() { return kZones; }

Bitmaps DrawDashboardBitmaps() {
    Bitmaps out = DrawDashboardPictures(1);
    for (const Control& c : kControls) {
        if (!c.rectangular) out[c.mask] = MaskOf(ShapeOf(c));
    }
    for (std::size_t d = 0; d < kZones.size(); ++d) out[kZones[d].mask] = ZoneMask(static_cast<int>(d));
    return out;
}

Bitmaps DrawDashboardPictures(int scale) {
    Bitmaps out;
    const QImage background = DrawBackground(Tint::Standard, scale);
    out[kBackgroundId] = background;
    out[kBackgroundCameraMenuId] = DrawBackground(Tint::CameraMenu, scale);
    for (const Control& c : kControls) {
        // Check buttons: the pressed picture is the checked one; neither has a hover picture.
        const bool check = c.check;
        out[c.normal] = DrawButton(background, c, Look::Normal, false, scale);
        out[c.pressed] = DrawButton(background, c, Look::Pressed, check, scale);
        if (c.disabled != c.normal) out[c.disabled] = DrawButton(background, c, Look::Disabled, false, scale);
    }
    out[kPadNormalId] = DrawPad(background, Look::Normal, scale);
    out[kPadPressedId] = DrawPad(background, Look::Pressed, scale);
    out[kPadDisabledId] = DrawPad(background, Look::Disabled, scale);
    return out;
}

}  // namespace art
