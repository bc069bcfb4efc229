#include "dashboard/CPanTiltButtion.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstdint>

#include "dashboard/DashboardBitmaps.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/MaskRegion.h"

namespace {

constexpr int kNormalBitmap = 178;
constexpr int kPressedBitmap = 179;
constexpr int kDisabledBitmap = 180;
constexpr int kDotSize = 3;
constexpr unsigned kDotColour = 0x00FF00;
constexpr const char* kTooltip = "Arrow keys pan and tilt, Home centers";

bool LeftButtonAlone(const QMouseEvent* event) {
    return event->buttons() == Qt::LeftButton &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0;
}

}  // namespace

// The index in this table is the direction number used for hit tests, for the dot and in the
// message to the parent, so reordering the entries changes what the parent is told.
const std::array<CPanTiltButtion::Zone, CPanTiltButtion::kZoneCount>& CPanTiltButtion::Zones() {
    static const std::array<Zone, kZoneCount> zones{{
        {183, {8, 19}},   // pan left
        {184, {43, 19}},  // pan right
        {185, {26, 9}},   // tilt up
        {181, {26, 29}},  // tilt down
        {182, {26, 19}},  // home
    }};
    return zones;
}

CPanTiltButtion::CPanTiltButtion() = default;

bool CPanTiltButtion::Create(platform::ui::CWnd* parent, int x, int y) {
    setParent(parent);
    m_parent = parent ? parent->GetSafeHwnd() : nullptr;
    m_normal = dashboard::LoadDashboardPicture(kNormalBitmap, devicePixelRatioF());
    m_pressed = dashboard::LoadDashboardPicture(kPressedBitmap, devicePixelRatioF());
    m_disabledPicture = dashboard::LoadDashboardPicture(kDisabledBitmap, devicePixelRatioF());
    setGeometry(QRect(QPoint(x, y), m_normal.deviceIndependentSize().toSize()));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setToolTip(QString::fromUtf8(kTooltip));
    for (std::size_t i = 0; i < m_zones.size(); ++i)
        m_zones[i] = platform::ui::RegionFromMask(dashboard::LoadDashboardBitmap(Zones()[i].maskId));
    // The first paint draws the mouse state, which is none yet: no dot.
    m_lookState = m_mouseState;
    m_lookDirection = m_mouseDirection;
    show();
    return true;
}

// Each half is a signed 16-bit number, and the masking keeps a negative dx from spilling into the
// upper half. Moving 3 right and 2 up gives dx 3, dy -2 and the value 0x00020003; dx -1 with dy 0
// gives 0x0000FFFF. The receiver has to sign-extend both halves, and movement beyond 16 bits is
// cut off.
platform::LPARAM CPanTiltButtion::PackDrag(int dx, int dy) {
    const auto low = static_cast<std::uint32_t>(dx) & 0xFFFFu;
    const auto high = static_cast<std::uint32_t>(-dy) & 0xFFFFu;
    return static_cast<platform::LPARAM>(low | (high << 16));
}

int CPanTiltButtion::ZoneAt(QPoint point) const {
    for (std::size_t i = 0; i < m_zones.size(); ++i)
        if (m_zones[i].contains(point)) return static_cast<int>(i);
    return kNoDirection;
}

void CPanTiltButtion::SetLook(int state, int direction) {
    m_lookState = state;
    m_lookDirection = direction;
    update();
}

void CPanTiltButtion::SetDisabled(bool disabled) {
    const int flag = disabled ? 1 : 0;
    if (flag == m_disabled) return;
    m_disabled = flag;
    update();
}

void CPanTiltButtion::SetMouse(int state, int direction) {
    if (m_mouseState == state && m_mouseDirection == direction) return;
    m_mouseState = state;
    m_mouseDirection = direction;
    SetLook(state, direction);
}

// Forgets the mouse state while the pad is disabled and takes the dot away. As kNoState is a value
// that the enabled handlers don't pass to SetMouse, the first mouse event after enabling differs
// from the stored pair and is drawn.
void CPanTiltButtion::DisabledMouse() {
    if (m_mouseState == kNoState && m_mouseDirection == kNoDirection) return;
    m_mouseState = kNoState;
    m_mouseDirection = kNoDirection;
    SetLook(kNormal, kNoDirection);
}

void CPanTiltButtion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Hovering uses the normal picture; only the dot tells it apart.
    const QPixmap& picture = m_disabled ? m_disabledPicture : m_lookState == kPressed ? m_pressed : m_normal;
    if (picture.isNull())
        painter.fillRect(rect(), QColor(dashboard::RgbFromColorRef(dashboard::kControlBrush)));
    else
        painter.drawPixmap(0, 0, picture);
    // An unsigned test, so "no direction" (-1) draws no dot.
    if (static_cast<unsigned>(m_lookDirection) < static_cast<unsigned>(kZoneCount)) {
        const QPoint at = Zones()[static_cast<std::size_t>(m_lookDirection)].dot;
        painter.fillRect(QRect(at, QSize(kDotSize, kDotSize)), QColor(dashboard::RgbFromColorRef(kDotColour)));
    }
}

void CPanTiltButtion::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (parentWidget()) parentWidget()->setFocus(Qt::MouseFocusReason);
    if (m_disabled) {
        DisabledMouse();
        return;
    }
    const QPoint point = event->position().toPoint();
    SetMouse(kPressed, ZoneAt(point));
    // The first drag report is measured from here.
    m_last = point;
}

void CPanTiltButtion::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (m_disabled) {
        DisabledMouse();
        return;
    }
    const QPoint point = event->position().toPoint();
    const int direction = ZoneAt(point);
    SetMouse(kNormal, direction);
    // Only the place of release counts, not that of the press. Inside the pad but outside the
    // zones the direction is -1, and it is posted like the others.
    if (rect().contains(point)) platform::PostMessage(m_parent, platform::WM_DASH_PANTILT, kNotifyStep, direction);
}

// Moves the pointer to the middle of the pad along the axis that hit the edge and leaves the other
// axis alone. With a screen 1920 wide and a pad from x 100 to 160, a pointer at 1919 goes to 130.
// In a screen corner x is handled first, and y follows on a later move.
bool CPanTiltButtion::WrapAtScreenEdge(QPoint point) {
    platform::ui::IDesktop& desktop = platform::ui::Desktop();
    const QSize screen = desktop.ScreenSize();
    const QPoint onScreen = mapToGlobal(point);
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // Window rectangles count their right and bottom edges outside.
    const int left = topLeft.x(), top = topLeft.y();
    const int right = left + width(), bottom = top + height();
    QPoint moved = onScreen;
    if (onScreen.x() == 0 || onScreen.x() == screen.width() - 1)
        moved.setX((left + right) / 2);
    else if (onScreen.y() == 0 || onScreen.y() == screen.height() - 1)
        moved.setY((top + bottom) / 2);
    else
        return false;
    desktop.SetCursorPos(moved);
    // Measuring restarts at the new spot; otherwise the jump itself would be reported as a large
    // movement back.
    m_last = mapFromGlobal(moved);
    return true;
}

void CPanTiltButtion::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_disabled) {
        DisabledMouse();
        return;
    }
    const QPoint point = event->position().toPoint();
    const bool inside = rect().contains(point);
    const int direction = ZoneAt(point);
    if (LeftButtonAlone(event)) {
        // Off the pad the picture returns to normal, yet the movement is still reported below.
        if (inside) SetMouse(kPressed, direction);
        else SetMouse(kNormal, kNoDirection);
        // The move that reaches the edge is not reported; the next one is measured from the new
        // position.
        if (WrapAtScreenEdge(point)) return;
        const int dx = point.x() - m_last.x();
        const int dy = point.y() - m_last.y();
        // Updated before the send, so a move that arrives while the parent is handling this one is
        // not counted twice.
        m_last = point;
        platform::SendMessage(m_parent, platform::WM_DASH_PANTILT, kNotifyDrag, PackDrag(dx, dy));
        return;
    }
    if (inside) SetMouse(kHover, direction);
    else SetMouse(kNormal, kNoDirection);
}

void CPanTiltButtion::leaveEvent(QEvent*) {
    if (!m_disabled) SetMouse(kNormal, kNoDirection);
}
