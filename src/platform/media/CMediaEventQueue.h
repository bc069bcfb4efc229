#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/media/HResult.h"
#include "platform/media/IMediaEventSink.h"
#include "platform/message/Window.h"

namespace platform {

// How the queue reaches a window; PostToWindow below is the real one.
using WindowPoster = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;

// platform::PostMessage when the message layer is linked in.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The events of one graph, in the order the filters raised them. Each event
// posts one message to the notify window, so the window drains the queue as
// the messages arrive.
// Thread rule: Notify from any thread (streaming threads); the rest from the graph owner's thread.
// Lock rule: m_lock guards the queue and the window; the poster is called without it.
class CMediaEventQueue {
public:
    explicit CMediaEventQueue(WindowPoster poster = PostToWindow);
    ~CMediaEventQueue();
    CMediaEventQueue(const CMediaEventQueue&) = delete;
    CMediaEventQueue& operator=(const CMediaEventQueue&) = delete;

    // The queue keeps its own reference to an interface parameter.
    HRESULT Notify(std::int32_t code, LONG_PTR param1, LONG_PTR param2);
    HRESULT GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs);
    static HRESULT FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2);
    HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance);

    // Events whose first parameter is an interface.
    static bool HasInterfaceParam(std::int32_t code);

private:
    struct Entry {
        std::int32_t code;
        LONG_PTR param1, param2;
    };
    const WindowPoster m_poster;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<Entry> m_events;  // guarded by m_lock
    HWND m_window = nullptr;     // guarded by m_lock
    UINT m_message = 0;          // guarded by m_lock
    LONG_PTR m_instance = 0;     // guarded by m_lock
};

}  // namespace platform
