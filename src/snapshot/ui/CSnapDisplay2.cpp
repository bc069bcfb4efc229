#include "snapshot/ui/CSnapDisplay2.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <qdrawutil.h>

namespace {

const QColor kBackground(100, 100, 100);
const QColor kBorder(64, 64, 64);

}  // namespace

CSnapDisplay2::CSnapDisplay2(QWidget* parent)
    : CWnd(parent), m_horizontal(new QScrollBar(Qt::Horizontal, this)), m_vertical(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("snapPreview"));
    setCursor(Qt::ArrowCursor);
    // Every pixel is painted here; Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QScrollBar* bar : {m_horizontal, m_vertical}) {
        bar->setSingleStep(kLineStep);
        bar->setRange(0, 0);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this] { update(); });
    }
    Recompute();
}

void CSnapDisplay2::SetImage(const std::uint8_t* frame, int width, int height) {
    if (!frame || width <= 0 || height <= 0) {
        frame = nullptr;
        width = height = 0;
    }
    const bool sameSize = width == m_width && height == m_height;
    m_frame = frame;
    m_width = width;
    m_height = height;
    // Same size: the bars and the scrolled place stay, only the picture is new.
    if (!sameSize) Recompute();
    repaint();
}

QPoint CSnapDisplay2::ImageOrigin() const {
    // C++ division truncates toward zero, as the centring rule wants.
    return QPoint((m_client.width() - m_width) / 2 - m_horizontal->value(),
                  (m_client.height() - m_height) / 2 - m_vertical->value());
}

void CSnapDisplay2::Recompute() {
    const QRect inner = rect().adjusted(kEdgeWidth, kEdgeWidth, -kEdgeWidth, -kEdgeWidth);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A bar takes room from the other direction, so one may call for the
    // other; two passes settle it since a bar never makes room.
    bool needH = false, needV = false;
    int width = inner.width(), height = inner.height();
    for (int pass = 0; pass < 2; ++pass) {
        width = inner.width() - (needV ? extent : 0);
        height = inner.height() - (needH ? extent : 0);
        needH = m_frame && m_width > width;
        needV = m_frame && m_height > height;
    }
    width = std::max(0, inner.width() - (needV ? extent : 0));
    height = std::max(0, inner.height() - (needH ? extent : 0));
    m_client = QSize(width, height);

    const auto setUp = [](QScrollBar* bar, bool shown, int excess, int page) {
        const QSignalBlocker quiet(bar);
        bar->setRange(shown ? -(excess / 2) : 0, shown ? excess / 2 : 0);
        bar->setPageStep(std::max(1, page));
        bar->setValue(0);
        bar->setVisible(shown);
    };
    setUp(m_horizontal, needH, m_width - width, width);
    setUp(m_vertical, needV, m_height - height, height);
    m_horizontal->setGeometry(inner.left(), inner.top() + height, width, needH ? extent : 0);
    m_vertical->setGeometry(inner.left() + width, inner.top(), needV ? extent : 0, height);
}

void CSnapDisplay2::resizeEvent(QResizeEvent*) { Recompute(); }

void CSnapDisplay2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(kBorder);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), false, 1);

    const QRect area(QPoint(kEdgeWidth, kEdgeWidth), m_client);
    // The square between two shown bars.
    if (m_horizontal->isVisible() && m_vertical->isVisible())
        painter.fillRect(QRect(m_vertical->x(), m_horizontal->y(), m_vertical->width(), m_horizontal->height()),
                         palette().window());

    painter.setClipRect(area);
    painter.fillRect(area, kBackground);
    if (!m_frame) return;
    // The rows are bottom-up: draw the image upside down onto a flipped axis.
    const QImage image(m_frame, m_width, m_height, static_cast<qsizetype>(m_width) * 3, QImage::Format_BGR888);
    const QPoint origin = area.topLeft() + ImageOrigin();
    painter.translate(origin.x(), origin.y() + m_height);
    painter.scale(1, -1);
    painter.drawImage(0, 0, image);
}
