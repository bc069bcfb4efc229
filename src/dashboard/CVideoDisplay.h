#pragma once
// A plain grey child window with a sunken edge, where the camera test window
// puts the live preview; whatever the video renderer draws covers it.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QRect>

#include "platform/ui/CWnd.h"

class CVideoDisplay : public platform::ui::CWnd {
public:
    static constexpr unsigned kBrush = 0x646464;

    CVideoDisplay();
    bool Create(QWidget* parent, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};
