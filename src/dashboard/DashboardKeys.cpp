#include "dashboard/DashboardKeys.h"

#include <QKeyEvent>

namespace dashboard {

int VirtualKeyOf(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? kVkNumpad0 : kVkDigit0) + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Plus: return keypad ? kVkAdd : kVkOemPlus;
    case Qt::Key_Equal: return kVkOemPlus;
    case Qt::Key_Minus: return keypad ? kVkSubtract : kVkOemMinus;
    case Qt::Key_Underscore: return kVkOemMinus;
    default: return 0;
    }
}

int VirtualKeyOf(const QKeyEvent& event) {
    return VirtualKeyOf(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

}  // namespace dashboard
