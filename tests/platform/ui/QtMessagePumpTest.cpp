// The Qt pump under a QApplication (ctest sets QT_QPA_PLATFORM=offscreen).
#include "platform/ui/QtMessagePump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <thread>

#include "platform/message/Window.h"
#include "support/QtTestApp.h"

using namespace platform;

namespace {

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;
constexpr UINT kDone = WM_USER + 3;

class QtPump : public ::testing::Test {
protected:
    test::QtTestApp qt;
    // True only while exec() runs, so a handler can prove that the Qt loop called it and not some
    // code before or after.
    bool inExec = false;

    int Exec() {
        inExec = true;
        const int code = qt.app.exec();
        inExec = false;
        return code;
    }
};

}  // namespace

TEST_F(QtPump, WorkerPostAndSendAreHandledInsideExec) {
    const auto gui = std::this_thread::get_id();
    int posted = 0, sent = 0;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        // DestroyWindow runs after Exec has returned, when inExec is false, so this message must
        // leave before the expectations.
        if (m == WM_DESTROY) return 0;
        EXPECT_TRUE(inExec);
        EXPECT_EQ(std::this_thread::get_id(), gui);
        if (m == kPosted) ++posted;
        if (m == kSent) ++sent;
        if (m == kDone) PostQuitMessage(static_cast<int>(w));
        return m == kSent ? static_cast<LRESULT>(w) * 2 : 0;
    });
    LRESULT answer = 0;
    std::thread worker([&] {
        EXPECT_TRUE(PostMessage(hwnd, kPosted, 0, 0));
        // Blocks until the GUI thread has answered 21 * 2 = 42. The quit request is posted only
        // afterwards, so the loop cannot end before the send is handled.
        answer = SendMessage(hwnd, kSent, 21, 0);
        EXPECT_TRUE(PostMessage(hwnd, kDone, 3, 0));
    });
    EXPECT_EQ(Exec(), 3);
    worker.join();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(answer, 42);
    DestroyWindow(hwnd);
}

TEST_F(QtPump, WindowTimerFiresInsideExec) {
    int ticks = 0;
    HWND hwnd = CreateWindow([&](HWND h, UINT m, WPARAM id, LPARAM) -> LRESULT {
        // The short-circuit counts only ticks of timer 5. The third one kills the timer and quits,
        // which keeps the final count at exactly 3.
        if (m == WM_TIMER && id == 5 && ++ticks == 3) {
            EXPECT_TRUE(inExec);
            KillTimer(h, 5);
            PostQuitMessage(0);
        }
        return 0;
    });
    ASSERT_EQ(SetTimer(hwnd, 5, 5), 5u);
    EXPECT_EQ(Exec(), 0);
    EXPECT_EQ(ticks, 3);
    DestroyWindow(hwnd);
}

TEST_F(QtPump, PostQuitMessageFromQtCodeEndsExecWithItsCode) {
    // Fires only once the loop is running, so the quit comes from a plain Qt callback with no
    // window procedure involved.
    QTimer::singleShot(0, [] { PostQuitMessage(5); });
    EXPECT_EQ(Exec(), 5);
}
