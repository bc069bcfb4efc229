/*
 * Drives WM_TIMER through real windows and counts deliveries in the window procedure. The first
 * test blocks in the message loop until its handler posts quit; the second lets a timer run late,
 * then serves the queue once by hand.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "support/TempDir.h"

using namespace platform;

TEST(Timer, FiresRepeatedlyAndStopsAfterKillTimer) {
    int fast = 0, slow = 0;
    HWND hwnd = CreateWindow([&](HWND h, UINT m, WPARAM id, LPARAM) -> LRESULT {
        if (m != WM_TIMER) return 0;
        // The increment runs on every tick of timer 1, so a stray tick after the kill would make
        // `fast` 4 and fail the check after the loop.
        if (id == 1 && ++fast == 3) {
            EXPECT_TRUE(KillTimer(h, 1));
            EXPECT_FALSE(KillTimer(h, 1));
            EXPECT_EQ(SetTimer(h, 2, 20), 2u);  // several periods of the killed timer
        }
        if (id == 2 && ++slow == 3) PostQuitMessage(0);
        return 0;
    });
    EXPECT_EQ(SetTimer(hwnd, 1, 2), 1u);
    EXPECT_EQ(SetTimer(hwnd, 0, 2), 0u);  // id 0 is refused
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(slow, 3);
    DestroyWindow(hwnd);
}

TEST(Timer, ADueTimerFiresOnceWhenServedLate) {
    int fired = 0;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_TIMER) ++fired;
        return 0;
    });
    ASSERT_EQ(SetTimer(hwnd, 1, 1), 1u);
    const auto start = std::chrono::steady_clock::now();
    test::WaitUntil([&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(20); });
    // The result is the wait until the next timer: 0 or 1 with a 1 ms timer armed, -1 once none is
    // left.
    const int next = ThreadQueue::Current().ProcessPending();
    EXPECT_EQ(fired, 1);  // about twenty periods went by, one WM_TIMER
    EXPECT_GE(next, 0);
    EXPECT_LE(next, 1);
    KillTimer(hwnd, 1);
    EXPECT_EQ(ThreadQueue::Current().ProcessPending(), -1);
    DestroyWindow(hwnd);
}
