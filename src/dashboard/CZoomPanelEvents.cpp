// The Dashboard's Qt events: painting, the mouse (drag by the body, the
// menu, the wheel), the keys and the focus and activation changes.
#include "dashboard/CZoomPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "dashboard/CMyButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/DashboardKeys.h"
#include "dashboard/IDashboardCommands.h"
#include "dashboard/ZoomPanelShared.h"

using namespace dashboard;
using platform::WPARAM;

namespace {

bool IsArrowOrHome(int vk) {
    switch (vk) {
    case kVkLeft: case kVkNumpad4: case kVkRight: case kVkNumpad6: case kVkUp: case kVkNumpad8:
    case kVkDown: case kVkNumpad2: case kVkHome: case kVkNumpad7:
        return true;
    default:
        return false;
    }
}

}  // namespace

void CZoomPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_paintedBackground = BackgroundBitmap();
    const QPixmap& picture = m_paintedBackground == kCameraMenuBackgroundBitmap ? m_cameraMenuBackground : m_background;
    if (picture.isNull()) painter.fillRect(rect(), Qt::black);
    else painter.drawPixmap(0, 0, picture);
    RefreshZoomText();
}

void CZoomPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        OpenContextMenu();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A click anywhere on the body (its "VISTRELO" label too) gives the panel
    // the keyboard, as a click on one of its buttons does; a panel without a
    // frame is not always activated by the window manager.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->globalPosition().toPoint();
    m_dragGrab = m_pressAt - pos();
}

void CZoomPanel::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->globalPosition().toPoint();
    if (!m_dragging) {
        if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        // Dragged by its body, as by a title bar.
        if (m_environment.systemMove(windowHandle())) {
            m_pressed = false;  // the window manager moves it until the release
            return;
        }
        m_dragging = true;
    }
    move(at - m_dragGrab);
}

void CZoomPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    m_dragging = false;
}

// The panel takes no double clicks of its own; the second press does nothing.
void CZoomPanel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CZoomPanel::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(*event);
    if (vk >= kVkDigit1 && vk <= kVkDigit9) {
        // A held key stores or recalls once.
        if (!event->isAutoRepeat()) {
            const bool store = event->modifiers().testFlag(Qt::ControlModifier);
            OnPreset(store ? PRESET_STORE : PRESET_RECALL, kFirstPreset + (vk - kVkDigit1));
        }
        event->accept();
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (!OnKeyDown(VirtualKeyOf(*event), event->isAutoRepeat(), shift)) CWnd::keyPressEvent(event);
}

void CZoomPanel::ShortcutKey(int vk, bool pressed, bool repeat) {
    if (vk >= kVkDigit1 && vk <= kVkDigit9) {
        if (pressed && !repeat) OnPreset(PRESET_RECALL, kFirstPreset + (vk - kVkDigit1));
        return;
    }
    if (pressed)
        OnKeyDown(vk, repeat, false);
    else
        OnKeyUp(vk, false);
}

void CZoomPanel::keyReleaseEvent(QKeyEvent* event) {
    // X11 pairs every auto-repeat press with a release; only the last one counts.
    if (event->isAutoRepeat()) return;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (!OnKeyUp(VirtualKeyOf(*event), shift)) CWnd::keyReleaseEvent(event);
}

void CZoomPanel::PadLook(int state, int direction) {
    if (m_pad && (m_pad->LookState() != state || m_pad->LookDirection() != direction)) m_pad->SetLook(state, direction);
}

void CZoomPanel::PressedLook(CMyButton* button) {
    if (button && button->Look() != CMyButton::kPressed) button->SetLook(CMyButton::kPressed);
}

void CZoomPanel::NormalLook(CMyButton* button) {
    if (button) button->SetLook(CMyButton::kNormal);
}

bool CZoomPanel::OnKeyDown(int vk, bool repeat, bool shift) {
    if (!m_commands || !m_zoomIn || !m_zoomOut || !m_pad) return false;
    IDashboardCommands& commands = *m_commands;
    // The first message of a press steps accelerated, the auto-repeats single.
    const WPARAM kind = repeat ? kKindSingle : kKindAccelerated;
    const auto arrow = [&](int direction) {
        PadLook(CPanTiltButtion::kPressed, direction);
        PostMessage(platform::WM_DASH_PANTILT, kind, direction);
    };
    // Plus zooms in, minus out; with Shift they focus far and near.
    const auto zoomOrFocus = [&](bool plus) {
        if (shift) {
            PressedLook(plus ? m_focusFar.get() : m_focusNear.get());
            if (plus) commands.FocusFar();
            else commands.FocusNear();
        } else {
            PressedLook(plus ? m_zoomIn.get() : m_zoomOut.get());
            commands.ZoomStart(plus ? +1 : -1);
            RefreshZoomText();
        }
    };
    switch (vk) {
    case kVkLeft: case kVkNumpad4: arrow(kPanLeft); return true;
    case kVkRight: case kVkNumpad6: arrow(kPanRight); return true;
    case kVkUp: case kVkNumpad8: arrow(kTiltUp); return true;
    case kVkDown: case kVkNumpad2: arrow(kTiltDown); return true;
    case kVkHome: case kVkNumpad7:
        PadLook(CPanTiltButtion::kPressed, kHome);
        PostMessage(platform::WM_DASH_PANTILT, kKindFixed, kHome);
        return true;
    case kVkEnd: case kVkNumpad1:
        PressedLook(m_zoomHome.get());
        commands.ZoomHome();
        RefreshZoomText();
        return true;
    case kVkAdd: case kVkOemPlus: zoomOrFocus(true); return true;
    case kVkSubtract: case kVkOemMinus: zoomOrFocus(false); return true;
    default:
        return false;
    }
}

bool CZoomPanel::OnKeyUp(int vk, bool shift) {
    if (!m_commands || !m_zoomIn || !m_zoomOut || !m_pad) return false;
    IDashboardCommands& commands = *m_commands;
    if (vk == kVkShift) {
        commands.FocusStop();
        NormalLook(m_focusFar.get());
        NormalLook(m_focusNear.get());
        return true;
    }
    if (vk == kVkEnd || vk == kVkNumpad1) {
        NormalLook(m_zoomHome.get());
        return true;
    }
    if (IsArrowOrHome(vk)) {
        PadLook(CPanTiltButtion::kNormal, CPanTiltButtion::kNoDirection);
        return true;
    }
    const bool plus = vk == kVkAdd || vk == kVkOemPlus;
    const bool minus = vk == kVkSubtract || vk == kVkOemMinus;
    if (!plus && !minus) return false;
    if (shift) {
        commands.FocusStop();
        NormalLook(plus ? m_focusFar.get() : m_focusNear.get());
    } else {
        commands.ZoomStop();
        NormalLook(plus ? m_zoomIn.get() : m_zoomOut.get());
        RefreshZoomText();
    }
    return true;
}

void CZoomPanel::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0 || !m_commands) return;  // a sideways wheel is not this message
    m_commands->ZoomStart(delta >= 1 ? +1 : -1);
    m_commands->ZoomStop();
    RefreshZoomText();
}

void CZoomPanel::focusOutEvent(QFocusEvent* event) {
    CWnd::focusOutEvent(event);
    for (CMyButton* button : {m_zoomIn.get(), m_zoomOut.get(), m_zoomHome.get()})
        if (button && button->Look() == CMyButton::kPressed) button->SetLook(CMyButton::kNormal);
    if (m_pad && m_pad->LookState() == CPanTiltButtion::kPressed)
        m_pad->SetLook(CPanTiltButtion::kNormal, CPanTiltButtion::kNoDirection);
}

void CZoomPanel::Activated(bool active) {
    if (!m_textBox) return;
    m_textBox->SetTextColor(active ? kTextColourActive : kTextColourInactive);
    m_textBox->SetAccentColor(active ? kAccentActive : kAccentInactive);
    RefreshZoomText();
    m_textBox->update();
}

void CZoomPanel::changeEvent(QEvent* event) {
    CWnd::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) Activated(isActiveWindow());
}

void CZoomPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CZoomPanel::hideEvent(QHideEvent* event) {
    CWnd::hideEvent(event);
    HideSnapshotDialog();
}
