#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Worker.h"

using namespace platform;

namespace {
constexpr UINT kValue = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;
}  // namespace

// The second thread posts 0 to 199 and then kDone, whose handler ends the loop with code 9. As
// kDone is posted last, the loop can only return with the full list if order was kept. The list
// itself is touched by the looping thread alone and needs no lock.
TEST(Post, MessagesFromAnotherThreadArriveInOrder) {
    std::vector<WPARAM> seen;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == kValue) seen.push_back(w);
        if (m == kDone) PostQuitMessage(static_cast<int>(w));
        return 0;
    });
    std::thread poster([&] {
        for (WPARAM i = 0; i < 200; ++i) EXPECT_TRUE(PostMessage(hwnd, kValue, i, 0));
        EXPECT_TRUE(PostMessage(hwnd, kDone, 9, 0));
    });
    EXPECT_EQ(RunMessageLoop(), 9);
    poster.join();
    ASSERT_EQ(seen.size(), 200u);
    for (WPARAM i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(Post, ProcessPendingHandlesPostedThenTakesQuit) {
    int handled = 0;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == kValue) ++handled;
        return 0;
    });
    ThreadQueue& queue = ThreadQueue::Current();
    // -1 means that nothing is left to wait for; further down, 0 is returned while a quit request
    // is still to be taken.
    EXPECT_EQ(queue.ProcessPending(), -1);  // nothing armed
    PostQuitMessage(4);
    PostMessage(hwnd, kValue, 0, 0);  // posted messages come before WM_QUIT
    EXPECT_EQ(queue.ProcessPending(), 0);
    EXPECT_EQ(handled, 1);
    int code = 0;
    EXPECT_TRUE(queue.QuitRequested(&code));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(queue.ProcessPending(), -1);
    // The first call took the request, so a second one finds none.
    EXPECT_FALSE(queue.QuitRequested(&code));
    DestroyWindow(hwnd);
}

TEST(Post, InvalidAndDestroyedHandlesFailAtOnce) {
    int destroys = 0, others = 0;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        (m == WM_DESTROY ? destroys : others)++;
        return 7;
    });
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(destroys, 1);

    const HWND never = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
    for (HWND bad : {HWND{nullptr}, never, hwnd}) {
        LRESULT result = 5;
        EXPECT_FALSE(IsWindow(bad));
        EXPECT_FALSE(PostMessage(bad, kValue, 0, 0));
        EXPECT_EQ(SendMessage(bad, kValue, 0, 0), 0);
        EXPECT_FALSE(SendMessageTimeout(bad, kValue, 0, 0, INFINITE, &result));
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(SetTimer(bad, 1, 10), 0u);
        EXPECT_FALSE(KillTimer(bad, 1));
    }
    // A cross-thread send to the destroyed handle fails as well.
    std::thread([&] { EXPECT_FALSE(SendMessageTimeout(hwnd, kValue, 0, 0, INFINITE, nullptr)); }).join();
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(others, 0);
    EXPECT_NE(CreateWindow({}), hwnd);  // a handle is not given out again
}

// A posted message and a 1 ms timer are both outstanding when the window goes. The -1 shows that
// neither is left, and the procedure has seen nothing but WM_DESTROY.
TEST(Post, DestroyWindowDropsPendingMessagesAndTimers) {
    std::vector<UINT> seen;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(m);
        return 0;
    });
    PostMessage(hwnd, kValue, 0, 0);
    EXPECT_EQ(SetTimer(hwnd, 3, 1), 3u);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(ThreadQueue::Current().ProcessPending(), -1);
    EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
}

// Another thread may post to the window, but its attempts to destroy it or to set or kill a timer
// are refused and change nothing.
TEST(Post, OnlyTheOwnerThreadDestroysOrSetsTimers) {
    int destroys = 0;
    HWND hwnd = CreateWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_DESTROY) ++destroys;
        return 0;
    });
    EXPECT_EQ(SetTimer(hwnd, 1, 1000), 1u);
    std::thread([&] {
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_EQ(SetTimer(hwnd, 2, 10), 0u);
        EXPECT_FALSE(KillTimer(hwnd, 1));
        EXPECT_TRUE(PostMessage(hwnd, kValue, 0, 0));
    }).join();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(destroys, 0);
    // Succeeds only if the timer is still there, so the other thread's KillTimer really had no
    // effect.
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(destroys, 1);
}

TEST(Post, WindowsGoWithTheirThread) {
    HWND hwnd = nullptr;
    // The join ensures that the owner has ended and that its write to hwnd is visible here.
    std::thread([&] { hwnd = CreateWindow({}); }).join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, kValue, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, kValue, 0, 0), 0);
}
