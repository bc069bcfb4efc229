#include "art/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace art {
namespace {

// The drawing is laid out on a 256-unit square and scaled to the size asked for.
constexpr double kUnits = 256.0;

void Disc(QPainter& p, QPointF centre, double radius, const QBrush& brush) {
    p.setBrush(brush);
    p.drawEllipse(centre, radius, radius);
}

}  // namespace

QImage DrawProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kUnits, size / kUnits);
    p.setPen(Qt::NoPen);

    // Small icons get a fuller lens and no inner detail that would turn to mush.
    const bool tiny = size <= 24;
    const QPointF centre(128, 128);

    QLinearGradient tile(0, 0, 0, kUnits);
    tile.setColorAt(0, QColor(50, 58, 90));
    tile.setColorAt(1, QColor(18, 21, 36));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    QLinearGradient rim(0, 30, 0, 226);
    rim.setColorAt(0, QColor(176, 190, 246));
    rim.setColorAt(1, QColor(40, 48, 104));
    Disc(p, centre, tiny ? 104 : 96, rim);
    Disc(p, centre, tiny ? 88 : 80, QColor(6, 8, 22));

    QRadialGradient glass(QPointF(104, 100), 110, QPointF(96, 90));
    glass.setColorAt(0, QColor(132, 170, 255));
    glass.setColorAt(0.55, QColor(44, 64, 170));
    glass.setColorAt(1, QColor(10, 14, 52));
    Disc(p, centre, tiny ? 80 : 68, glass);
    if (!tiny) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(90, 120, 220, 150), 3));
        p.drawEllipse(centre, 50, 50);
        p.setPen(Qt::NoPen);
    }
    Disc(p, centre, tiny ? 34 : 28, QColor(4, 6, 18));

    // The glint on the glass.
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(100, 98), tiny ? 20 : 15, tiny ? 14 : 10);
    if (!tiny) {
        p.setBrush(QColor(255, 255, 255, 110));
        p.drawEllipse(QPointF(158, 160), 7, 7);
    }

    // The recording lamp in the tile's corner.
    Disc(p, QPointF(212, 44), tiny ? 30 : 22, QColor(8, 9, 18));
    Disc(p, QPointF(212, 44), tiny ? 22 : 15, QColor(236, 44, 40));
    p.end();
    return image;
}

}  // namespace art
