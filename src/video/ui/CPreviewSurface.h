#pragma once
// The preview renderer's window: a child of the window the renderer was
// given as its owner, placed where the renderer was told to draw, showing the
// renderer's latest picture scaled into that place. The renderer itself only
// keeps the picture and the placement; this surface reads both on a timer, so
// the streaming thread never waits for the screen.
//
// Thread rule: GUI thread only. Lock rule: none (the renderer locks its own fields).
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/media/ComPtr.h"
#include "platform/media/IBaseFilter.h"
#include "platform/media/IVideoFrameTap.h"
#include "platform/media/IVideoWindow.h"

// How often the surface looks for a new picture or placement.
inline constexpr int kPreviewRefreshMs = 30;

class CPreviewSurface : public QWidget {
public:
    // `host` is the window whose handle the renderer gets as its owner.
    CPreviewSurface(QWidget* host, platform::HWND hostHandle);

    // The renderer to show; null stops drawing and hides the surface.
    void SetRenderer(platform::IBaseFilter* renderer);
    // Reads the renderer's placement and picture now (the timer does it every kPreviewRefreshMs).
    void Refresh();

    const QImage& Picture() const { return m_picture; }
    std::uint64_t FramesShown() const { return m_framesShown; }

    // A picture of the renderer's frame layout (24-bit, blue first, rows
    // bottom-up for a positive height, all rows of one length) as an image
    // with its rows top-down; null when the pixels are too few.
    static QImage FrameToImage(const std::vector<std::uint8_t>& pixels, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The timer runs only while the window around the surface is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const platform::HWND m_hostHandle;
    platform::ComPtr<platform::IVideoWindow> m_window;
    platform::ComPtr<platform::IVideoFrameTap> m_tap;
    QTimer m_timer;
    QImage m_picture;
    std::uint64_t m_lastFrameCount = 0;
    std::uint64_t m_framesShown = 0;
    std::vector<std::uint8_t> m_pixels;
};
