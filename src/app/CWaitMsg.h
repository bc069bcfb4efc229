#pragma once
// The hint window (dialog 152): a modeless, top-most note in the bottom-right
// corner of the work area that asks the user to pick the virtual camera in a
// webcam application. The main window shows and hides it; closing it sets
// the dismissed flag, which keeps it away until the main window clears the
// flag at the next load or release.
//
// Thread rule: GUI thread only. Lock rule: none.
#include "platform/ui/CDialog.h"

inline constexpr int IDD_WAIT_MSG = 152;
// The window's right edge sits this far inside the work area, its bottom edge kHintBottomInset.
inline constexpr int kHintRightInset = 1;
inline constexpr int kHintBottomInset = 30;

class CWaitMsg : public platform::ui::CDialog {
public:
    CWaitMsg();

    // Builds it hidden, placed and top-most.
    bool Create();
    bool Dismissed() const { return m_dismissed; }
    void SetDismissed(bool dismissed) { m_dismissed = dismissed; }

protected:
    bool OnInitDialog() override;
    // Enter and Esc do nothing; only the close box dismisses it.
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override;
    void showEvent(QShowEvent* event) override;

private:
    void Place();

    bool m_dismissed = false;
};
