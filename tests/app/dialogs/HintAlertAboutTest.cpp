// The hint window, the device-lost alert and the About box.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/CAboutDlg.h"
#include "app/CVideoDevLostAlert.h"
#include "app/CWaitMsg.h"
#include "app/dialogs/DialogFixture.h"
#include "app/version/ProgramVersion.h"
#include "platform/testing/ui/CFakeDesktop.h"
#include "platform/ui/Desktop.h"

using namespace platform;
using namespace platform::ui;

namespace {

class SmallWindows : public test::DialogFixture {
protected:
    SmallWindows() {
        desktop.work = {40, 0, 1240, 760};  // a panel on the left and one at the bottom
        desktop.cursor = {};
        desktop.opens = false;
        SetDesktop(&desktop);
    }
    ~SmallWindows() override { SetDesktop(nullptr); }
    platform::testing::CFakeDesktop desktop;
};

QString LabelTextOf(CDialog& dialog) {
    // Labels without text, such as one that holds only a picture, are passed over.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) return label->text();
    return {};
}

}  // namespace

TEST_F(SmallWindows, TheHintSitsInTheBottomRightCornerOfTheWorkArea) {
    CWaitMsg hint;
    ASSERT_TRUE(hint.Create());
    EXPECT_FALSE(hint.isVisible()) << "created hidden";
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(hint.windowTitle().toStdString(), "Vistrelo");
    EXPECT_EQ(LabelTextOf(hint).toStdString(),
              "Please select Vistrelo as the video source in your webcam applications (up to 7 simultaneously).");
    hint.show();
    const QRect frame = hint.frameGeometry();
    // The work area ends at 40 + 1240 = 1280, so the frame stops one pixel short of it, at 1279.
    // Below, it keeps 30 pixels clear and ends at 730.
    EXPECT_EQ(frame.x() + frame.width(), 40 + 1240 - 1);
    EXPECT_EQ(frame.y() + frame.height(), 760 - 30);
}

TEST_F(SmallWindows, OnlyTheCloseBoxDismissesTheHint) {
    CWaitMsg hint;
    ASSERT_TRUE(hint.Create());
    hint.show();
    // A plain QDialog closes on Esc, so the hint has to suppress that itself.
    QTest::keyClick(&hint, Qt::Key_Escape);
    QTest::keyClick(&hint, Qt::Key_Return);
    EXPECT_TRUE(hint.isVisible()) << "Enter and Esc do nothing";
    EXPECT_FALSE(hint.Dismissed());
    hint.close();
    EXPECT_FALSE(hint.isVisible());
    EXPECT_TRUE(hint.Dismissed());
    hint.SetDismissed(false);  // the main window's load or release
    EXPECT_FALSE(hint.Dismissed());
}

// Both ways of closing must only hide the window: the same object is shown three times here
// without another Create.
TEST_F(SmallWindows, TheDeviceLostAlertHidesOnOkAndOnCloseAndCanBeShownAgain) {
    QWidget owner;
    CVideoDevLostAlert alert(&owner);
    ASSERT_TRUE(alert.Create());
    EXPECT_FALSE(alert.isVisible());
    EXPECT_TRUE(alert.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(alert.windowTitle().toStdString(), "Vistrelo");
    EXPECT_EQ(LabelTextOf(alert).toStdString(),
              "Video device lost!\nPlease check the connection between your video device and your computer and load "
              "the video device again.");
    alert.show();
    QTest::mouseClick(alert.Item<QPushButton>(IDOK), Qt::LeftButton);
    EXPECT_FALSE(alert.isVisible());
    alert.show();
    alert.close();
    EXPECT_FALSE(alert.isVisible());
    alert.show();
    EXPECT_TRUE(alert.isVisible()) << "reused for the next loss";
}

TEST(AboutText, TheVersionFollowsTheNameAfterTwoBlanks) {
    const unsigned release[4] = {1, 1, 0, 20};
    EXPECT_EQ(CAboutDlg::NameAndVersion(release), "Vistrelo  1.1.0 (20)");
    EXPECT_EQ(CAboutDlg::NameAndVersion(nullptr), "Vistrelo ") << "no version: the name and one blank";
    // 0x10001 keeps only its low 16 bits and prints as 1, while 0xFFFF is the largest part that
    // fits and prints as 65535.
    const unsigned wide[4] = {0x10001, 2, 3, 0xFFFF};
    EXPECT_EQ(CAboutDlg::NameAndVersion(wide), "Vistrelo  1.2.3 (65535)") << "each part is 16 bits";
}

TEST_F(SmallWindows, TheAboutBoxShowsTheProgramsVersionAndClosesWithOkOrEsc) {
    // The version as CMake wrote it in text: "major.minor.build.revision".
    const std::string text = kProgramVersionText;
    const std::size_t last = text.rfind('.');
    const std::string expected = "Vistrelo  " + text.substr(0, last) + " (" + text.substr(last + 1) + ")";
    // Key_unknown stands for the round that clicks OK instead of pressing a key.
    for (const Qt::Key key : {Qt::Key_unknown, Qt::Key_Escape}) {
        CAboutDlg about;
        // Queued before DoModal, which blocks until the box is closed from within its own event
        // loop.
        QTimer::singleShot(0, &about, [&] {
            EXPECT_EQ(about.windowTitle().toStdString(), "About Vistrelo");
            EXPECT_EQ(about.GetDlgItemText(IDC_ABOUT_VERSION), expected);
            EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            if (key == Qt::Key_Escape)
                QTest::keyClick(&about, key);
            else
                QTest::mouseClick(about.Item<QPushButton>(IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(about.DoModal(), key == Qt::Key_Escape ? IDCANCEL : IDOK);
    }
    // The text expected above comes from the program's own constant and follows any change to it.
    // This literal does not, so it must be updated together with the version in CMake.
    EXPECT_EQ(expected, "Vistrelo  0.2.0 (1)") << "the version set in CMake";
}
