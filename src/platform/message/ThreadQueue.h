#pragma once
// The message queue of one thread, as a message pump sees it. Worker threads
// never touch this directly (RunMessageLoop does); a pump that lives inside
// another event loop (the Qt GUI thread) uses it to learn when there is work.
#include <cstdint>
#include <functional>

namespace platform {

class ThreadQueue {
public:
    // The queue of the calling thread, created on first use.
    static ThreadQueue& Current();

    // Called from any thread whenever a message, a send or a timer change
    // arrives for this queue. It must only schedule work (never dispatch).
    // An empty function removes the hook.
    virtual void SetWakeHook(std::function<void()> hook) = 0;

    // Handles every send and posted message that is ready now, and every timer
    // that is due. Returns the milliseconds until the next timer is due, or -1
    // when no timer is armed. Stops early (returning 0) when WM_QUIT was taken;
    // QuitRequested then reports it.
    virtual int ProcessPending() = 0;

    // True once WM_QUIT was taken from this queue; the code it carried.
    virtual bool QuitRequested(int* exitCode) const = 0;

protected:
    virtual ~ThreadQueue() = default;
};

}  // namespace platform
