/*
 * Turns a request into a QMessageBox and the clicked button back into an ID code. ShowQtMessageBox
 * chooses the route: an immediate answer without a QApplication, a direct call on the
 * application's thread, or a queued call that blocks any other thread until the box is closed.
 */
#include "platform/ui/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace platform {
namespace {

QMessageBox::Icon IconOf(UINT style) {
    // The icon is one value in bits 4 to 7, not a set of flags: MB_ICONEXCLAMATION (0x30) contains
    // the bits of both MB_ICONSTOP (0x10) and MB_ICONQUESTION (0x20), so the whole field is
    // compared.
    switch (style & 0xF0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int ShowOnGuiThread(const MessageBoxRequest& request) {
    const UINT buttons = request.style & 0xF;
    QMessageBox box(IconOf(request.style), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        // Any other button style also ends here and gets a single OK.
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
}

}  // namespace

int ShowQtMessageBox(const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    // The cast gives null both when there is no application and when it is one without widgets.
    if (!qobject_cast<QApplication*>(app)) return (request.style & 0xF) == MB_YESNO ? IDYES : IDOK;
    if (QThread::currentThread() == app->thread()) return ShowOnGuiThread(request);
    int result = IDCANCEL;
    // A blocking queued call to the caller's own thread would deadlock, hence the thread check
    // above. Capturing locals by reference works because this frame waits; the GUI thread must be
    // running its event loop and not be waiting for this one.
    QMetaObject::invokeMethod(app, [&] { result = ShowOnGuiThread(request); },
                              Qt::BlockingQueuedConnection);
    return result;
}

void InstallQtMessageBoxPresenter() { SetMessageBoxPresenter(ShowQtMessageBox); }

}  // namespace platform
