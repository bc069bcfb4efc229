#pragma once
// The Dashboard's pan/tilt pad: a bitmap with five hit zones (left, right,
// up, down, centre) cut from mask bitmaps. A click in a zone reports a fixed
// step (WM_DASH_PANTILT 0, direction; posted), a drag with the left button
// alone reports the mouse's movement (1, dx | -dy << 16; sent), and the
// pointer is put back over the pad when the drag reaches a screen edge, so a
// drag never runs out of room. A green dot shows the zone in question.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <array>

#include "platform/ui/CWnd.h"

class CPanTiltButtion : public platform::ui::CWnd {
public:
    static constexpr int kZoneCount = 5;
    static constexpr int kNoDirection = -1;
    static constexpr int kNoState = -1;
    enum State { kNormal = 0, kPressed = 1, kHover = 2 };
    // WM_DASH_PANTILT first parameters.
    static constexpr int kNotifyStep = 0;
    static constexpr int kNotifyDrag = 1;
    static constexpr int kChildId = 1;

    struct Zone {
        int maskId;
        QPoint dot;  // top left of the 3 x 3 dot
    };
    // In direction order: left, right, up, down, centre.
    static const std::array<Zone, kZoneCount>& Zones();

    CPanTiltButtion();

    bool Create(platform::ui::CWnd* parent, int x, int y);

    void SetLook(int state, int direction);
    void SetDisabled(bool disabled);
    // The first zone holding the point, in zone order, or -1.
    int ZoneAt(QPoint point) const;

    bool IsDisabled() const { return m_disabled != 0; }
    int LookState() const { return m_lookState; }
    int LookDirection() const { return m_lookDirection; }
    int MouseState() const { return m_mouseState; }
    int MouseDirection() const { return m_mouseDirection; }
    const QRegion& ZoneRegion(int direction) const { return m_zones[static_cast<std::size_t>(direction)]; }

    // Packs a drag report's second parameter: dx in the low half, -dy in the high half.
    static platform::LPARAM PackDrag(int dx, int dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetMouse(int state, int direction);
    void DisabledMouse();
    // True when the drag hit a screen edge and the pointer was moved back.
    bool WrapAtScreenEdge(QPoint point);

    std::array<QRegion, kZoneCount> m_zones;
    QPixmap m_normal, m_pressed, m_disabledPicture;
    int m_mouseState = kNoState;
    int m_mouseDirection = kNoDirection;
    int m_disabled = 0;
    int m_lookState = kNormal;
    int m_lookDirection = 0;
    QPoint m_last;
    platform::HWND m_parent = nullptr;
};
