/*
 * Changes the stay-on-top hint of a widget only when it differs, and otherwise just raises a
 * visible window that has it.
 */
#include "platform/ui/TopMost.h"

#include <QWidget>

namespace platform::ui {

void ApplyTopMost(QWidget* window, bool on) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) {
        if (on && window->isVisible()) window->raise();
        return;
    }
    const bool visible = window->isVisible();
    // Read before the flag changes, because the change can disturb both.
    const QPoint where = window->pos();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    window->move(where);
    if (visible) window->show();
}

}  // namespace platform::ui
