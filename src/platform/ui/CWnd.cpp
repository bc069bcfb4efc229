/*
 * Closes the widget on WM_CLOSE and leaves the stay-on-top change to ApplyTopMost.
 */
#include "platform/ui/CWnd.h"

#include "platform/ui/TopMost.h"

namespace platform::ui {

void CWnd::SetTopMost(bool on) { ApplyTopMost(this, on); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) close();
    return 0;
}

}  // namespace platform::ui
