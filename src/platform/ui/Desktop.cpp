/*
 * Answers desktop questions through one replaceable object: Desktop() picks the installed one, or
 * the built-in Qt one while g_desktop is null. The choice is made on each call, so a reference
 * kept across SetDesktop still leads to the earlier object.
 */
#include "platform/ui/Desktop.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace platform::ui {
namespace {

// A plain screen when none is known (before the application exists).
constexpr QSize kFallbackScreen{1024, 768};

class QtDesktop : public IDesktop {
public:
    QRect WorkArea() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kFallbackScreen);
    }
    QSize ScreenSize() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().size() : kFallbackScreen;
    }
    QPoint CursorPos() override { return QCursor::pos(); }
    void SetCursorPos(QPoint position) override { QCursor::setPos(position); }
    bool OpenFile(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
};

QtDesktop g_qtDesktop;
// A bare pointer that Desktop() dereferences, so an installed object has to be replaced or reset
// to null before it is destroyed.
IDesktop* g_desktop = nullptr;

}  // namespace

IDesktop& Desktop() { return g_desktop ? *g_desktop : g_qtDesktop; }
void SetDesktop(IDesktop* desktop) { g_desktop = desktop; }

}  // namespace platform::ui
