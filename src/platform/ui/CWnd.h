#pragma once
// A Qt widget that is also a message window (see MessageTarget): the base of
// the program's own windows. Input and paint arrive as Qt events; posted and
// sent messages, commands and timers arrive in WindowProc.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QWidget>

#include "platform/ui/MessageTarget.h"

namespace platform::ui {

class CWnd : public QWidget, public MessageTarget {
public:
    explicit CWnd(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QWidget(parent, flags) {}

    // Timers of this window's handle: WM_TIMER with wParam = id reaches WindowProc.
    UINT_PTR SetTimer(UINT_PTR id, std::uint32_t elapseMs) { return platform::SetTimer(GetSafeHwnd(), id, elapseMs); }
    bool KillTimer(UINT_PTR id) { return platform::KillTimer(GetSafeHwnd(), id); }

    bool IsTopMost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    // Changes the stay-on-top flag without moving, sizing or hiding the window.
    void SetTopMost(bool on);

protected:
    // WM_CLOSE closes the widget (hides it); everything else does nothing.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace platform::ui
