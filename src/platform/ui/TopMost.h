#pragma once
// Stay-on-top for any top-level widget. Qt re-creates the native window when
// window flags change, which hides it; this puts back what was visible and
// where it was.
class QWidget;

namespace platform::ui {

void ApplyTopMost(QWidget* window, bool on);

}  // namespace platform::ui
