#pragma once
// What windows ask of the desktop: the work area (the screen less panels and
// docks), the screen's size, the pointer's position, and opening a file with
// the desktop's default program. Tests replace it with a fake, since the
// offscreen platform has no pointer to move and no programs to open.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

namespace platform::ui {

class IDesktop {
public:
    virtual ~IDesktop() = default;
    virtual QRect WorkArea() = 0;
    virtual QSize ScreenSize() = 0;
    virtual QPoint CursorPos() = 0;
    virtual void SetCursorPos(QPoint position) = 0;
    // Opens a file with the desktop's default handler; false when that fails.
    virtual bool OpenFile(const std::string& path) = 0;
};

// The Qt desktop, unless a test installed another.
IDesktop& Desktop();
// null restores the Qt desktop. The caller keeps ownership.
void SetDesktop(IDesktop* desktop);

}  // namespace platform::ui
