#include "dashboard/CMyButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "dashboard/DashboardBitmaps.h"
#include "platform/ui/MaskRegion.h"

namespace {

constexpr const char* kNoText = "NULL";

// A move with the left button alone is a drag of the press; anything else
// (no button, another button, Shift or Ctrl) counts as hovering.
bool LeftButtonAlone(const QMouseEvent* event) {
    return event->buttons() == Qt::LeftButton &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0;
}

}  // namespace

CMyButton::CMyButton(const char* tooltip) : m_text(tooltip ? tooltip : kNoText) {}

bool CMyButton::Create(platform::ui::CWnd* parent, int normal, int pressed, int hover, int mask, int disabled,
                       int x, int y, int id, bool rectangular) {
    setParent(parent);
    m_parent = parent ? parent->GetSafeHwnd() : nullptr;
    m_normal = dashboard::LoadDashboardPicture(normal, devicePixelRatioF());
    m_pressed = dashboard::LoadDashboardPicture(pressed, devicePixelRatioF());
    m_hover = dashboard::LoadDashboardPicture(hover, devicePixelRatioF());
    m_disabledPicture = dashboard::LoadDashboardPicture(disabled, devicePixelRatioF());
    m_width = m_normal.deviceIndependentSize().toSize().width();
    m_height = m_normal.deviceIndependentSize().toSize().height();
    m_id = id;
    setGeometry(x, y, m_width, m_height);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setToolTip(QString::fromStdString(m_text));
    const QImage maskImage = rectangular ? QImage() : dashboard::LoadDashboardBitmap(mask);
    m_rectangular = maskImage.isNull();
    if (!m_rectangular) setMask(platform::ui::RegionFromMask(maskImage));
    show();
    return true;
}

// QWidget::mask() is empty when no mask was set and would contain no point, hence the separate
// case for rectangles.
QRegion CMyButton::Shape() const { return m_rectangular ? QRegion(rect()) : mask(); }

const QPixmap& CMyButton::Picture() const {
    if (m_disabled) return m_disabledPicture;
    switch (m_look) {
    case kNormal: return m_normal;
    case kPressed: return m_pressed;
    default: return m_hover;
    }
}

void CMyButton::SetLook(int state) {
    m_look = state;
    update();
}

void CMyButton::SetDisabled(bool disabled) {
    const int flag = disabled ? 1 : 0;
    if (flag == m_disabled) return;
    m_disabled = flag;
    Redraw();
}

void CMyButton::SetState(int state) {
    // Moves that stay on the same side of the shape's edge end here without a repaint. A look set
    // through SetLook survives them as well.
    if (m_state == state) return;
    m_state = state;
    SetLook(state);
}

void CMyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap& picture = Picture();
    if (picture.isNull())
        painter.fillRect(rect(), QColor(dashboard::RgbFromColorRef(dashboard::kControlBrush)));
    else
        painter.drawPixmap(0, 0, picture);
}

void CMyButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        platform::PostMessage(m_parent, platform::WM_DASH_BUTTON, kNotifyRightClick, m_id);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The Dashboard's keys keep working after a click on one of its buttons.
    if (parentWidget()) parentWidget()->setFocus(Qt::MouseFocusReason);
    if (m_disabled) return;
    // Set before the send, because the parent handles the message inside that call and may read
    // MouseState().
    SetState(kPressed);
    platform::SendMessage(m_parent, platform::WM_DASH_BUTTON, kNotifyPressed, m_id);
}

void CMyButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || m_disabled) return;
    SetState(kNormal);
    platform::PostMessage(m_parent, platform::WM_DASH_BUTTON, kNotifyReleased, m_id);
}

void CMyButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_disabled) return;
    // While a button is held Qt keeps sending moves here wherever the
    // pointer is, so the shape test decides inside or outside.
    const bool inside = Shape().contains(event->position().toPoint());
    // Pressing, dragging off and coming back gives kPressed, kNormal, kPressed, with no message to
    // the parent on the way.
    if (LeftButtonAlone(event))
        SetState(inside ? kPressed : kNormal);
    else
        SetState(inside ? kHover : kNormal);
}

void CMyButton::leaveEvent(QEvent*) {
    if (!m_disabled) SetState(kNormal);
}
