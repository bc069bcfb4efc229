#pragma once
// A push button drawn from bitmaps: normal, pressed, hover and disabled
// pictures and an optional shape cut from a mask. It only tracks the mouse
// and draws; what a press means is its parent's business, told by
// WM_DASH_BUTTON (1 pressed: sent; 2 released: posted wherever the pointer
// is; 3 right button: posted, also while disabled).
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QPixmap>
#include <QRegion>
#include <string>

#include "platform/ui/CWnd.h"

class CMyButton : public platform::ui::CWnd {
public:
    enum State { kNormal = 0, kPressed = 1, kHover = 2 };
    // Notification kinds (first parameter of WM_DASH_BUTTON).
    static constexpr int kNotifyPressed = 1;
    static constexpr int kNotifyReleased = 2;
    static constexpr int kNotifyRightClick = 3;

    // tooltip: the tooltip text, "NULL" when none.
    explicit CMyButton(const char* tooltip = nullptr);

    // The window takes the size of the normal bitmap. With `rectangular` the
    // shape is the whole rectangle, else the non-black pixels of the mask.
    bool Create(platform::ui::CWnd* parent, int normal, int pressed, int hover, int mask, int disabled, int x,
                int y, int id, bool rectangular);

    void SetLook(int state);
    void Redraw() { SetLook(m_state); }
    void SetDisabled(bool disabled);

    bool IsDisabled() const { return m_disabled != 0; }
    int Look() const { return m_look; }
    int MouseState() const { return m_state; }
    int Id() const { return m_id; }
    const std::string& Text() const { return m_text; }
    // The area that takes the mouse, in the button's own coordinates.
    QRegion Shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetState(int state);
    const QPixmap& Picture() const;

    int m_width = 0;
    int m_height = 0;
    QPixmap m_normal, m_pressed, m_hover, m_disabledPicture;
    int m_id = 0;
    int m_state = kNormal;
    int m_look = kNormal;
    int m_disabled = 0;
    std::string m_text;
    bool m_rectangular = true;
    platform::HWND m_parent = nullptr;
};
