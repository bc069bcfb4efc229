#pragma once
// The Snapshot dialog's preview: the last grabbed frame drawn centred on a
// grey ground, with scroll bars that appear only while the frame is larger
// than the drawing area. A scroll bar's range is -(e/2)..+(e/2) for a frame
// e pixels larger than the area, position 0 in the middle, and the picture
// moves against the position. A new frame of another size and every resize
// bring the picture back to the centre.
//
// The frame is drawn from the caller's memory (it lives in the process-wide
// grab buffer): rows bottom-up, each exactly width * 3 bytes, blue-green-red.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QPoint>
#include <QSize>
#include <cstdint>

#include "platform/ui/CWnd.h"

class QScrollBar;

class CSnapDisplay2 : public platform::ui::CWnd {
public:
    static constexpr int kLineStep = 5;  // pixels per scroll-arrow click
    static constexpr int kEdgeWidth = 2;  // a dark border and a raised bevel inside it

    explicit CSnapDisplay2(QWidget* parent);

    // Remembers the frame (no copy) and redraws. Null or an empty size shows none.
    void SetImage(const std::uint8_t* frame, int width, int height);

    // The drawing area: inside the edge, less the scroll bars that show.
    QSize ClientSize() const { return m_client; }
    // Where the frame's top-left corner lands, relative to the drawing area.
    QPoint ImageOrigin() const;
    QScrollBar* HorizontalBar() const { return m_horizontal; }
    QScrollBar* VerticalBar() const { return m_vertical; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows or hides the bars for the current frame and size, sets their
    // ranges and puts both offsets back to 0.
    void Recompute();

    QScrollBar* m_horizontal;
    QScrollBar* m_vertical;
    const std::uint8_t* m_frame = nullptr;
    int m_width = 0;
    int m_height = 0;
    QSize m_client;
};
