/*
 * Paints a flat grey area and then a one-pixel edge over it. The fill has to come first and cover
 * everything, because Create tells Qt not to clear the background.
 */
#include "dashboard/CVideoDisplay.h"

#include <QPainter>

#include "dashboard/DashboardBitmaps.h"

namespace {
const QColor kEdgeDark(0x40, 0x40, 0x40);
const QColor kEdgeLight(0xE0, 0xE0, 0xE0);
}  // namespace

CVideoDisplay::CVideoDisplay() = default;

bool CVideoDisplay::Create(QWidget* parent, const QRect& rect) {
    setParent(parent);
    setGeometry(rect);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    show();
    return true;
}

void CVideoDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(dashboard::RgbFromColorRef(kBrush)));
    // The window edge: dark above and left, light below and right.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(kEdgeDark);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // The light lines come last and so own the two corners they share with the dark ones, bottom
    // left and top right.
    painter.setPen(kEdgeLight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}
