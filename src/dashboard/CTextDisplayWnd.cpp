#include "dashboard/CTextDisplayWnd.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "dashboard/DashboardBitmaps.h"

namespace {

constexpr int kTextInsetX = 2;  // the text rectangle is narrowed this much on each side
constexpr int kTextRaise = 2;   // and its top moved up this much
constexpr int kBoldWeight = 700;
constexpr int kPointsPerInch = 72;

// Fills columns first..last with a fade from `start` to `end`, each channel
// start + (end - start) * (x - first) / (last - first), truncated.
void Fade(QImage& image, int first, int last, QRgb start, QRgb end) {
    const int span = last - first;
    for (int x = first; x <= last; ++x) {
        const double t = span > 0 ? static_cast<double>(x - first) / span : 0.0;
        const auto channel = [t](int from, int to) { return static_cast<int>(from + (to - from) * t); };
        const QRgb colour = qRgb(channel(qRed(start), qRed(end)), channel(qGreen(start), qGreen(end)),
                                 channel(qBlue(start), qBlue(end)));
        for (int y = 0; y < image.height(); ++y) reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
    }
}

// MulDiv's rounding: to the nearest, halves away from zero.
int PixelHeightOf(int points, int dotsPerInch) {
    return (points * dotsPerInch + kPointsPerInch / 2) / kPointsPerInch;
}

}  // namespace

CTextDisplayWnd::CTextDisplayWnd() = default;

bool CTextDisplayWnd::Create(platform::ui::CWnd* parent, const QRect& rect, int id, unsigned background,
                             unsigned textColour, unsigned accent) {
    setParent(parent);
    setGeometry(rect);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    m_id = id;
    m_background = background;
    m_textColour = textColour;
    m_accent = accent;
    m_text = kInitialText;
    setToolTip(QString::fromUtf8(kTooltip));
    show();
    return true;
}

void CTextDisplayWnd::SetText(const std::string& text) {
    m_text = text;
    update();
}

QImage CTextDisplayWnd::Render(int scale) const {
    QImage image(size() * scale, QImage::Format_RGB32);
    if (image.isNull()) return image;
    const QRgb background = dashboard::RgbFromColorRef(m_background);
    const QRgb accent = dashboard::RgbFromColorRef(m_accent);
    image.fill(background);
    // Two halves of width / 2; with an odd width the middle column keeps the background.
    const int half = width() / 2;
    if (half > 0) {
        Fade(image, 0, half * scale - 1, accent, background);
        Fade(image, (width() - half) * scale, width() * scale - 1, background, accent);
    }
    // The text is laid out in logical pixels and drawn at the image's density.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    QFont font(QString::fromUtf8(kFontFamily));
    font.setPixelSize(std::max(1, PixelHeightOf(kFontPoints, logicalDpiY())));
    font.setWeight(static_cast<QFont::Weight>(kBoldWeight));
    painter.setFont(font);
    painter.setPen(QColor(dashboard::RgbFromColorRef(m_textColour)));
    const QRect textRect(kTextInsetX, -kTextRaise, width() - 2 * kTextInsetX, height() + kTextRaise);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(m_text));
    return image;
}

void CTextDisplayWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn at the screen's density, rounded up, so the text stays sharp at 2x.
    painter.drawImage(0, 0, Render(std::max(1, static_cast<int>(std::ceil(devicePixelRatioF())))));
}

// Ignored mouse events travel on to the parent, which takes them as its own.
void CTextDisplayWnd::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void CTextDisplayWnd::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void CTextDisplayWnd::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void CTextDisplayWnd::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }
