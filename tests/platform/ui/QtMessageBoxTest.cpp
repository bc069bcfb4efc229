/*
 * Checks that MessageBox, routed through the Qt presenter, shows a matching QMessageBox and
 * returns the button taken. The call blocks until the box is answered, so a timer started
 * beforehand inspects and clicks it.
 */
#include "platform/ui/QtMessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace platform;

TEST(QtMessageBox, ShowsTheStyleAndReturnsTheButtonTaken) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    InstallQtMessageBoxPresenter();

    bool checked = false;
    QTimer poll;  // finds the box once it is up, checks it and answers No
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        EXPECT_EQ(box->text(), "Delete the snapshot?");
        EXPECT_EQ(box->windowTitle(), "Vistrelo");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
        checked = true;
        // Yes is the default button, so the IDNO result can only come from this click.
        box->button(QMessageBox::No)->click();
    });
    poll.start(1);
    EXPECT_EQ(MessageBox(nullptr, "Delete the snapshot?", "Vistrelo", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_TRUE(checked);
    // Removes the presenter while the application object still exists.
    SetMessageBoxPresenter({});
}
