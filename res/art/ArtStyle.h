#pragma once
// The look shared by every picture of the program: the Dashboard's panel, its
// buttons and pad, the program icon and the web client's panel. Colours live
// here once; faces are shaded pixel by pixel from a Shape so that 1-pixel rims
// stay crisp at the Dashboard's small size, and glyphs are pixel patterns
// drawn at an integer scale.
// Thread rule: none (pure functions on the caller's images). Lock rule: none.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "art/Shape.h"

namespace art {

// The Dashboard's table gives every hover picture as the normal or the pressed one,
// so there is no hover look of its own.
enum class Look { Normal, Pressed, Disabled };
// The normal panel, and the variant shown while the mount has a camera-menu port.
enum class Tint { Standard, CameraMenu };

struct FaceColours {
    QColor top, bottom;   // face gradient
    QColor light, dark;   // bevel: upper-left and lower-right rims
    QColor glyph;
    QColor glyphShadow;
    QColor outline;
};

inline const QColor kRecordRed{226, 38, 38};
inline const QColor kRecordRedLit{255, 84, 64};
inline const QColor kRecordRedDim{150, 40, 46};
inline const QColor kLamp{255, 196, 64};  // a control that is "on"
inline const QColor kLabel{150, 176, 240};

FaceColours FaceFor(Look look);

// Fills the whole image with the panel: a vertical gradient inside a 1-pixel
// light upper-left and dark lower-right rim.
void PaintPanel(QImage& image, Tint tint);
// A sunken well on the panel where controls sit.
void PaintWell(QImage& image, const Shape& shape, QPoint at);
// A raised face over the shape's pixels: outline, bevel (inverted when pressed),
// gradient. Pixels off the shape are left as they are.
void PaintFace(QImage& image, const Shape& shape, QPoint at, Look look);

enum class Glyph {
    ZoomOut, ZoomIn, Home, Flower, Mountain, Auto, Camera, Menu, Cross, VideoWindow, RecordDot,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Socket,
};

QSize GlyphSize(Glyph glyph, int scale = 1);
// Draws the pattern with each of its pixels as a scale x scale block: '#' in
// main, 'o' in accent. A shadow colour with alpha 0 draws no shadow; otherwise
// the '#' pixels are first laid one pixel down and right in it.
void PaintGlyph(QImage& image, Glyph glyph, QPoint topLeft, int scale, QColor main, QColor accent,
                QColor shadow = QColor(0, 0, 0, 0));
// Centred in the area, rounded towards the upper left, then moved by shift.
QPoint CentredGlyph(Glyph glyph, const QRect& area, int scale, QPoint shift = {});

// Mixes a towards b by t (0..1), per channel.
QColor Mix(const QColor& a, const QColor& b, double t);

}  // namespace art

namespace art {

// A small pixel font (capitals, digits, "%+-/ "), 5 rows tall, 1 column apart.
int TextWidth(const char* text, int scale = 1);
void PaintText(QImage& image, const char* text, QPoint topLeft, int scale, QColor main,
               QColor shadow = QColor(0, 0, 0, 0));

}  // namespace art
