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
    // arrives for this queue. It must only schedule work (never dispatch): it
    // runs with the message layer's lock held, so it must not call into this
    // layer. An empty function removes the hook; once SetWakeHook returns, the
    // old hook is not called again.
    virtual void SetWakeHook(std::function<void()> hook) = 0;

    // Handles every send and posted message that is ready now, and every timer
    // that is due. Returns the milliseconds until the next timer is due, or -1
    // when no timer is armed. Stops early (returning 0) when WM_QUIT was taken;
    // QuitRequested then reports it.
    virtual int ProcessPending() = 0;

    // True when the last ProcessPending (or RunMessageLoop) of this queue
    // ended by taking WM_QUIT; the code it carried. The next ProcessPending
    // clears it, so a pump reacts to each PostQuitMessage once.
    virtual bool QuitRequested(int* exitCode) const = 0;

protected:
    virtual ~ThreadQueue() = default;
};

}  // namespace platform
