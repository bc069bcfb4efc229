#include "dashboard/CMyCheckButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "dashboard/DashboardBitmaps.h"
#include "platform/ui/MaskRegion.h"

CMyCheckButton::CMyCheckButton(const char* uncheckedText, const char* checkedText)
    : m_uncheckedText(uncheckedText ? uncheckedText : "Unchecked"),
      m_checkedText(checkedText ? checkedText : "Checked") {}

bool CMyCheckButton::Create(platform::ui::CWnd* parent, int unchecked, int checked, int mask, int disabled, int x,
                            int y, int id, bool rectangular) {
    setParent(parent);
    m_parent = parent ? parent->GetSafeHwnd() : nullptr;
    m_unchecked = dashboard::LoadDashboardPicture(unchecked, devicePixelRatioF());
    m_checkedPicture = dashboard::LoadDashboardPicture(checked, devicePixelRatioF());
    m_disabledPicture = dashboard::LoadDashboardPicture(disabled, devicePixelRatioF());
    m_id = id;
    setGeometry(QRect(QPoint(x, y), m_unchecked.deviceIndependentSize().toSize()));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setToolTip(QString::fromStdString(CurrentText()));
    const QImage maskImage = rectangular ? QImage() : dashboard::LoadDashboardBitmap(mask);
    m_rectangular = maskImage.isNull();
    if (!m_rectangular) setMask(platform::ui::RegionFromMask(maskImage));
    show();
    return true;
}

QRegion CMyCheckButton::Shape() const { return m_rectangular ? QRegion(rect()) : mask(); }

void CMyCheckButton::SetChecked(int state) {
    m_checked = state;
    // The tooltip tells the state the owner set as well as a clicked one.
    setToolTip(QString::fromStdString(CurrentText()));
    update();
}

void CMyCheckButton::Redraw() { update(); }

void CMyCheckButton::SetDisabled(bool disabled) {
    const int flag = disabled ? 1 : 0;
    if (flag == m_disabled) return;
    // SetChecked still works while disabled; the new state becomes visible once the button is
    // enabled again.
    m_disabled = flag;
    Redraw();
}

void CMyCheckButton::paintEvent(QPaintEvent*) {
    const QPixmap* picture = nullptr;
    if (m_disabled) picture = &m_disabledPicture;
    else if (m_checked == 0) picture = &m_unchecked;
    else if (m_checked == 1) picture = &m_checkedPicture;
    // Reached with no picture when the button is enabled and the state is neither 0 nor 1.
    if (!picture) return;
    QPainter painter(this);
    if (picture->isNull())
        painter.fillRect(rect(), QColor(dashboard::RgbFromColorRef(dashboard::kControlBrush)));
    else
        painter.drawPixmap(0, 0, *picture);
}

void CMyCheckButton::mousePressEvent(QMouseEvent* event) {
    // Taken here, so that a click on the button never drags the Dashboard.
    event->accept();
    if (event->button() != Qt::LeftButton || m_disabled) return;
    // Any nonzero state counts as checked here, so a remembered 5 becomes 0. The notification is
    // chosen after the toggle: going from 0 to 1 sends kNotifyChecked, which is 0.
    SetChecked(m_checked ? 0 : 1);
    platform::SendMessage(m_parent, platform::WM_DASH_MODE, m_checked ? kNotifyChecked : kNotifyUnchecked, m_id);
}

void CMyCheckButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
