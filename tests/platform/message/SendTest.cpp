/*
 * Tests SendMessage between threads: the procedure runs on the thread that owns the window while
 * the sender waits for its result. A waiting sender still serves sends to its own windows, and
 * waiting sends are handled before posted messages. A send that times out or loses its window
 * fails with a result of 0. Events hold the owner thread at a known point, so the order of steps
 * does not depend on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Worker.h"
#include "support/TempDir.h"

using namespace platform;
using platform::Event;
using test::Worker;

namespace {
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kAnswer = WM_USER + 2;
constexpr UINT kBusy = WM_USER + 3;
constexpr UINT kMark = WM_USER + 4;

using Ms = std::chrono::milliseconds;
// The steady clock is not affected by changes to the system time. The cast drops fractions, so
// 50.9 ms counts as 50.
auto Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
}
}  // namespace

TEST(Send, CrossThreadSendRunsOnOwnerAndReturnsItsResult) {
    std::thread::id ranOn;
    Worker worker([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != kAsk) return 0;
        ranOn = std::this_thread::get_id();
        return static_cast<LRESULT>(w) * 2 + l;
    });
    // 20 * 2 + 1 = 41. The send returns after the procedure has finished, so ranOn can be read
    // without a lock.
    EXPECT_EQ(SendMessage(worker.hwnd(), kAsk, 20, 1), 41);
    EXPECT_EQ(ranOn, worker.id());
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(worker.hwnd(), kAsk, 3, 0, INFINITE, &result));
    EXPECT_EQ(result, 6);
}

// The 4 goes to B, comes back to this thread as kAnswer and yields 40, to which B adds 1. If the
// waiting thread did not serve that inner send, each side would wait for the other for ever.
TEST(Send, ThreadWaitingInSendServesSendsToItsOwnWindows) {
    std::thread::id answeredOn;
    int postedHandled = 0;
    HWND mine = CreateWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == kMark) ++postedHandled;
        if (m != kAnswer) return 0;
        answeredOn = std::this_thread::get_id();
        return static_cast<LRESULT>(w) * 10;
    });
    // B's procedure sends back to A's window while A waits in its send to B.
    Worker b([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        return m == kAsk ? SendMessage(mine, kAnswer, w, 0) + 1 : 0;
    });
    // Posted before the send, so it is already queued during the wait and could be handled there
    // by mistake.
    PostMessage(mine, kMark, 0, 0);
    EXPECT_EQ(SendMessage(b.hwnd(), kAsk, 4, 0), 41);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_EQ(postedHandled, 0);  // the wait serves sends only, not posted messages
    ThreadQueue::Current().ProcessPending();
    EXPECT_EQ(postedHandled, 1);
    DestroyWindow(mine);
}

// The worker is held inside kBusy while kMark is posted and then kAsk is sent. The expected order
// is the reverse of arrival: the send first.
TEST(Send, IncomingSendsComeBeforePostedMessages) {
    Event busy(Event::ResetMode::Manual), release(Event::ResetMode::Manual);
    std::atomic<int> wakes{0};
    std::vector<UINT> order;  // worker thread only, read after Stop
    Worker worker(
        [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
            if (m == kBusy) {
                busy.Set();
                release.Wait();
            } else if (m == kAsk || m == kMark) {
                order.push_back(m);
            }
            return 0;
        },
        [&] { ThreadQueue::Current().SetWakeHook([&] { ++wakes; }); });
    PostMessage(worker.hwnd(), kBusy, 0, 0);
    ASSERT_TRUE(busy.Wait());
    // Read while the worker is held, so two further wakes stand for kMark and kAsk. Releasing it
    // sooner could let kMark run before the send has arrived.
    const int before = wakes;
    PostMessage(worker.hwnd(), kMark, 0, 0);
    std::thread sender([&] { SendMessage(worker.hwnd(), kAsk, 0, 0); });
    ASSERT_TRUE(test::WaitUntil([&] { return wakes >= before + 2; }));  // both are queued
    release.Set();
    sender.join();
    worker.Stop();
    EXPECT_EQ(order, (std::vector<UINT>{kAsk, kMark}));
}

// A thread that has a window, lets a send arrive, then does `then` and ends.
static void SendToEndingThread(bool destroyFirst) {
    Event created(Event::ResetMode::Manual), arrived(Event::ResetMode::Manual);
    Event sendReturned(Event::ResetMode::Manual);
    std::atomic<int> asks{0};
    HWND hwnd = nullptr;
    std::thread owner([&] {
        hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
            if (m == kAsk) ++asks;
            return 1;
        });
        // Set before the window is announced, so the wake cannot be missed. The event is
        // manual-reset and stays set even if the send arrives before the wait begins.
        ThreadQueue::Current().SetWakeHook([&] { arrived.Set(); });
        created.Set();
        arrived.Wait();
        if (destroyFirst) {
            EXPECT_TRUE(DestroyWindow(hwnd));
            sendReturned.Wait();  // the send fails before this thread ends
        }
    });
    ASSERT_TRUE(created.Wait());
    const auto start = std::chrono::steady_clock::now();
    LRESULT result = 9;
    // The timeout is 20 seconds and the limit below is 10, so passing shows that the loss of the
    // window ended the wait, not the timeout.
    EXPECT_FALSE(SendMessageTimeout(hwnd, kAsk, 0, 0, 20000, &result));
    EXPECT_LT(Since(start), Ms(10000));
    sendReturned.Set();
    owner.join();
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Send, SendWaitingOnThreadThatEndsFails) { SendToEndingThread(false); }
TEST(Send, SendWaitingOnWindowDestroyedMeanwhileFails) { SendToEndingThread(true); }

// The owner is stuck in kBusy for the whole 50 ms, so kAsk cannot begin and has to be taken back
// out of the queue.
TEST(Send, TimeoutWithdrawsSendThatHasNotStarted) {
    Event busy(Event::ResetMode::Manual), release(Event::ResetMode::Manual);
    std::atomic<int> asks{0};
    Worker worker([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == kBusy) {
            busy.Set();
            release.Wait();
        }
        if (m == kAsk) ++asks;
        return 3;
    });
    PostMessage(worker.hwnd(), kBusy, 0, 0);
    ASSERT_TRUE(busy.Wait());
    const auto start = std::chrono::steady_clock::now();
    LRESULT result = 9;
    EXPECT_FALSE(SendMessageTimeout(worker.hwnd(), kAsk, 0, 0, 50, &result));
    // Only a lower bound, since a loaded machine may return later.
    EXPECT_GE(Since(start), Ms(50));
    EXPECT_EQ(result, 0);
    release.Set();
    EXPECT_EQ(SendMessage(worker.hwnd(), kAnswer, 0, 0), 3);  // the owner is free again
    worker.Stop();
    EXPECT_EQ(asks, 0);  // withdrawn: never handled, neither late nor twice
}

// Here the procedure is normally already running when the time is up, so the send cannot be
// withdrawn. The procedure finishes, but its 3 is dropped and the sender gets 0.
TEST(Send, TimeoutDropsResultOfSendThatHasStarted) {
    Event started(Event::ResetMode::Manual), release(Event::ResetMode::Manual);
    std::atomic<int> asks{0};
    Worker worker([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m != kAsk) return 0;
        started.Set();
        release.Wait();
        ++asks;
        return 3;
    });
    LRESULT result = 9;
    EXPECT_FALSE(SendMessageTimeout(worker.hwnd(), kAsk, 0, 0, 100, &result));
    // On a slow machine the worker may not have begun within 100 ms; the send is then withdrawn
    // and the count stays 0. Reading the event before the release tells the two cases apart.
    const bool hadStarted = started.IsSet();
    release.Set();
    // The procedure adds to the count only after the release, so the worker is stopped before the
    // count is read.
    worker.Stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asks, hadStarted ? 1 : 0);  // handled once at most
}
