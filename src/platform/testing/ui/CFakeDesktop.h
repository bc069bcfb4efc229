#pragma once
// A desktop of fixed size for window tests: the work area, the screen and
// the cursor are what the test sets, cursor moves and opened files are kept.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>
#include <vector>

#include "platform/ui/Desktop.h"

namespace platform::testing {

// Thread rule: the GUI thread, as every desktop call.
class CFakeDesktop : public ui::IDesktop {
public:
    QRect work{0, 0, 1280, 770};
    QSize screen{1280, 800};
    QPoint cursor{600, 400};
    std::vector<QPoint> moves;        // every SetCursorPos, in order
    bool opens = true;                // what OpenFile answers
    std::vector<std::string> opened;  // every file OpenFile was asked for

    QRect WorkArea() override { return work; }
    QSize ScreenSize() override { return screen; }
    QPoint CursorPos() override { return cursor; }
    void SetCursorPos(QPoint position) override;
    bool OpenFile(const std::string& path) override;
};

}  // namespace platform::testing
