#include "video/ui/CPreviewSurface.h"

#include <QPainter>
#include <cstdlib>

using namespace platform;

CPreviewSurface::CPreviewSurface(QWidget* host, HWND hostHandle) : QWidget(host), m_hostHandle(hostHandle) {
    // paintEvent covers the whole rectangle in both of its branches, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
    m_timer.setInterval(kPreviewRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(); });
}

void CPreviewSurface::SetRenderer(IBaseFilter* renderer) {
    m_window = QueryAs<IVideoWindow>(renderer);
    m_tap = QueryAs<IVideoFrameTap>(renderer);
    m_lastFrameCount = 0;
    m_picture = QImage();
    if (m_window && m_tap) {
        m_timer.start();
        Refresh();
    } else {
        // A renderer that offers just one of the two interfaces is treated like null.
        m_window.Reset();
        m_tap.Reset();
        m_timer.stop();
        hide();
    }
}

void CPreviewSurface::Refresh() {
    if (!m_window || !m_tap) return;
    HWND owner = nullptr;
    bool visible = false;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    m_window->get_Owner(&owner);
    m_window->get_Visible(&visible);
    m_window->GetWindowPosition(&left, &top, &width, &height);
    if (owner != m_hostHandle || !visible || width <= 0 || height <= 0) {
        hide();
        return;
    }
    const QRect place(left, top, width, height);
    if (geometry() != place) setGeometry(place);
    if (isHidden()) show();
    // Inside a window nobody sees (the hidden main window, a headless run)
    // the frame is not fetched: turning it into a picture costs as much as
    // the frame path itself. The timer waits for the window to be shown.
    if (!isVisible()) {
        m_timer.stop();
        return;
    }
    const std::uint64_t count = m_tap->FramesReceived();
    if (count == m_lastFrameCount) return;
    int frameWidth = 0, frameHeight = 0;
    if (!m_tap->GetLatestFrame(&m_pixels, &frameWidth, &frameHeight)) return;
    const QImage picture = FrameToImage(m_pixels, frameWidth, frameHeight);
    if (picture.isNull()) return;
    m_lastFrameCount = count;
    m_picture = picture;
    ++m_framesShown;
    update();
}

QImage CPreviewSurface::FrameToImage(const std::vector<std::uint8_t>& pixels, int width, int height) {
    const int rows = std::abs(height);
    if (width <= 0 || rows == 0) return {};
    // The pipeline packs rows at width x 3 bytes; a padded bitmap is taken as well.
    const qsizetype stride = static_cast<qsizetype>(pixels.size()) / rows;
    // For 4 x 2 pixels, 24 bytes give a stride of 12, just enough; 22 bytes give 11 and a null
    // image.
    if (stride < static_cast<qsizetype>(width) * 3) return {};
    const QImage view(pixels.data(), width, rows, stride, QImage::Format_BGR888);
    // The view only borrows the pixels. Both branches return an image with its own memory, so
    // Refresh can reuse m_pixels.
    return height > 0 ? view.mirrored(false, true) : view.copy();
}

void CPreviewSurface::showEvent(QShowEvent*) {
    if (m_window && m_tap && !m_timer.isActive()) m_timer.start();
}

void CPreviewSurface::hideEvent(QHideEvent*) {
    // Hidden with its window, not by Refresh (which must go on looking for
    // the renderer to show again): nothing to draw until the window returns.
    if (!isHidden()) m_timer.stop();
}

void CPreviewSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_picture);
}
