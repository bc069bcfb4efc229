#include "app/CWaitMsg.h"

#include "store/AppName.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TopMost.h"

using namespace platform::ui;

namespace {
const DialogTemplate kWaitMsgTemplate{
    IDD_WAIT_MSG,
    AppName,
    207,
    34,
    {{ControlKind::Label, -1,
      "Please select Vistrelo as the video source in your webcam applications (up to 7 simultaneously).", 6, 3, 191,
      19}}};
}  // namespace

CWaitMsg::CWaitMsg() : CDialog(kWaitMsgTemplate, nullptr) {}

bool CWaitMsg::Create() { return CDialog::Create(); }

bool CWaitMsg::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    setWindowTitle(QString::fromLatin1(AppName));
    ApplyTopMost(this, true);
    Place();
    return true;
}

void CWaitMsg::Place() {
    const QRect area = Desktop().WorkArea();
    const QSize outer = frameGeometry().size();
    // With a work area of 1920 x 1040 at 0,0 and a frame of 400 x 100, the window goes to
    // 1519,910.
    move(area.x() + area.width() - outer.width() - kHintRightInset,
         area.y() + area.height() - outer.height() - kHintBottomInset);
}

void CWaitMsg::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // The frame is known only once the window manager has it, and panels may have moved meanwhile.
    Place();
}

// Hides instead of destroying, so the same window can be shown again once the flag is cleared.
void CWaitMsg::OnClose() {
    m_dismissed = true;
    hide();
}
