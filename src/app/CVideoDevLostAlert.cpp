#include "app/CVideoDevLostAlert.h"

#include "store/AppName.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TopMost.h"

using namespace platform::ui;

namespace {
// The label ends at 7 + 34 = 41, just above the button's top at 45, so a taller text means moving
// the button and raising the height of 66.
const DialogTemplate kDevLostTemplate{
    IDD_VIDEO_DEV_LOST,
    AppName,
    162,
    66,
    {{ControlKind::Label, -1,
      "Video device lost!\nPlease check the connection between your video device and your computer and load the "
      "video device again.",
      7, 7, 148, 34, kCentered},
     {ControlKind::PushButton, platform::IDOK, "OK", 53, 45, 50, 14, kDefault}}};
}  // namespace

CVideoDevLostAlert::CVideoDevLostAlert(QWidget* owner) : CDialog(kDevLostTemplate, owner) {}

bool CVideoDevLostAlert::Create() { return CDialog::Create(); }

bool CVideoDevLostAlert::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    ApplyTopMost(this, true);
    return true;
}
