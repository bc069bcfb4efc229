// Sends that their group calls off: a waiting send returns at once whether
// its procedure has started or not, a withdrawn one is never handled, later
// sends fail without being queued until the group reopens, and sends outside
// the group are untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Worker.h"
#include "platform/message/SendGroup.h"
#include "support/TempDir.h"

using namespace platform;
using platform::Event;
using test::Worker;

namespace {
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kBusy = WM_USER + 3;

// A worker whose kBusy procedure holds it until `release`, that counts the
// kAsk messages it handles, and the times something arrived for its queue.
struct HeldWorker {
    Event busy{Event::ResetMode::Manual};
    Event release{Event::ResetMode::Manual};
    std::atomic<int> asks{0};
    std::atomic<int> arrivals{0};
    Worker worker{[this](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                      if (m == kBusy) {
                          busy.Set();
                          release.Wait();
                      }
                      if (m == kAsk) ++asks;
                      return 7;
                  },
                  [this] { ThreadQueue::Current().SetWakeHook([this] { ++arrivals; }); }};
};
}  // namespace

TEST(SendGroup, CancelWithdrawsAQueuedSendAndFailsLaterOnesUntilReopened) {
    HeldWorker held;
    SendGroup group;
    PostMessage(held.worker.hwnd(), kBusy, 0, 0);
    ASSERT_TRUE(held.busy.Wait());
    const int before = held.arrivals;
    bool ran = true;
    LRESULT result = 9;
    std::thread sender([&] { ran = group.Send(held.worker.hwnd(), kAsk, 0, 0, &result); });
    ASSERT_TRUE(test::WaitUntil([&] { return held.arrivals > before; }));  // queued behind kBusy
    group.Cancel();
    sender.join();  // while the worker is still held
    EXPECT_FALSE(ran);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(group.Send(held.worker.hwnd(), kAsk, 0, 0, &result));
    // A send outside the group still reaches the worker once it is free.
    held.release.Set();
    EXPECT_EQ(SendMessage(held.worker.hwnd(), kAsk, 0, 0), 7);
    group.Reopen();
    EXPECT_TRUE(group.Send(held.worker.hwnd(), kAsk, 0, 0, &result));
    EXPECT_EQ(result, 7);
    held.worker.Stop();
    EXPECT_EQ(held.asks, 2);  // the withdrawn and the refused send were never handled
}

TEST(SendGroup, CancelEndsTheWaitOfASendWhoseProcedureIsRunning) {
    HeldWorker held;
    SendGroup group;
    bool ran = true;
    std::thread sender([&] { ran = group.Send(held.worker.hwnd(), kBusy, 0, 0, nullptr); });
    ASSERT_TRUE(held.busy.Wait());
    group.Cancel();
    sender.join();  // while the procedure still runs
    EXPECT_FALSE(ran);
    held.release.Set();
    held.worker.Stop();
}
