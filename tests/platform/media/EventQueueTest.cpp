/*
 * Checks how graph events travel to the application. Notify stores an event and posts one message
 * to the notify window; the message says only that something happened, and GetEvent then fetches
 * the code and its two parameters. The first two tests give the queue a posting function of their
 * own, the last one uses a real window and its thread's message queue.
 */
#include <gtest/gtest.h>

#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"

using namespace platform;

namespace {

// One call of the posting function, kept so that the test can look at its arguments afterwards.
struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

}  // namespace

TEST(EventQueue, EveryEventPostsOneMessageWithTheInstance) {
    std::vector<Posted> posted;
    CMediaEventQueue queue([&](HWND w, UINT m, WPARAM wp, LPARAM lp) {
        posted.push_back({w, m, wp, lp});
        return true;
    });
    queue.Notify(EC_ERRORABORT, static_cast<LONG_PTR>(E_FAIL), 0);  // before the window: posted when it comes
    // An invented handle is enough, because the posting function above only records it.
    HWND fake = reinterpret_cast<HWND>(0x1234);
    queue.SetNotifyWindow(fake, WM_GRAPH_EVENT, 77);
    queue.Notify(EC_COMPLETE, 0, 0);
    ASSERT_EQ(posted.size(), 2u);
    for (const Posted& p : posted) {
        EXPECT_EQ(p.window, fake);
        EXPECT_EQ(p.message, WM_GRAPH_EVENT);
        EXPECT_EQ(p.wParam, 0u);
        // lParam carries the instance value given to SetNotifyWindow, which is how a receiver can
        // tell several graphs apart.
        EXPECT_EQ(p.lParam, 77);
    }
    std::int32_t code;
    LONG_PTR p1, p2;
    // Events come out in the order they were notified. With a timeout of 0 an empty queue answers
    // E_ABORT at once.
    ASSERT_EQ(queue.GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    ASSERT_EQ(queue.GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(queue.GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // A null window switches the posting off, so the Notify below leaves the count at 2.
    queue.SetNotifyWindow(nullptr, 0, 0);
    queue.Notify(EC_COMPLETE, 0, 0);
    EXPECT_EQ(posted.size(), 2u);
}

TEST(EventQueue, DeviceLostHoldsTheFilterUntilTheParametersAreFreed) {
    CMediaEventQueue queue([](HWND, UINT, WPARAM, LPARAM) { return true; });
    ComPtr<IBaseFilter> filter(new CVideoRenderer());
    // AddRef returns the new count, so one less is the count before the call; the Release that
    // follows undoes the probe.
    const ULONG before = filter->AddRef() - 1;
    filter->Release();
    queue.Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(filter.get())), 0);
    // The queue took a reference of its own when the event was stored, so the filter can't vanish
    // before the event is read.
    EXPECT_EQ(filter->AddRef() - 1, before + 1);
    filter->Release();
    std::int32_t code;
    LONG_PTR p1, p2;
    ASSERT_EQ(queue.GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    // Reading the event does not drop that reference; the caller has to free the parameters.
    queue.FreeEventParams(code, p1, p2);
    EXPECT_EQ(filter->AddRef() - 1, before);
    filter->Release();
}

TEST(EventQueue, AGraphEventReachesARealWindowThroughItsQueue) {
    std::vector<Posted> seen;
    HWND window = CreateWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_GRAPH_EVENT) seen.push_back({w, m, wp, lp});
        return 0;
    });
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaEventSink> sink;
    {
        // The graph pointer ends with this block, and from then on the two interfaces keep the
        // graph alive.
        ComPtr<IGraphBuilder> graph(new CFilterGraph());
        events = graph.As<IMediaEventEx>();
        sink = graph.As<IMediaEventSink>();
    }
    ASSERT_EQ(events->SetNotifyWindow(window, WM_GRAPH_EVENT, 5), S_OK);
    sink->Notify(EC_COMPLETE, 0, 0);
    // The message is only posted by Notify; the window function runs when this thread works
    // through its queue.
    ThreadQueue::Current().ProcessPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, window);
    EXPECT_EQ(seen[0].lParam, 5);
    DestroyWindow(window);
}
