#pragma once
// The device-lost alert (dialog 205): a modeless, top-most note that the
// loaded camera is gone. OK and the close box hide it; it is shown again at
// the next loss.
//
// Thread rule: GUI thread only. Lock rule: none.
#include "platform/ui/CDialog.h"

inline constexpr int IDD_VIDEO_DEV_LOST = 205;

class CVideoDevLostAlert : public platform::ui::CDialog {
public:
    explicit CVideoDevLostAlert(QWidget* owner);

    // Builds it hidden and top-most.
    bool Create();

protected:
    bool OnInitDialog() override;
};
