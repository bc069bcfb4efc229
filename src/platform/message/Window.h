#pragma once
// Windows as message receivers.
//
// A window is a handle in a process-wide table, bound to a procedure and to
// the queue of the thread that created it. Any thread may post to or send to
// any window through its handle. A handle of a destroyed window is invalid:
// posting or sending to it fails at once.
//
// Thread rules:
// - CreateWindow binds the window to the calling thread; DestroyWindow, SetTimer
//   and KillTimer are for that thread (other threads get false).
// - PostMessage never blocks.
// - SendMessage to a window of the calling thread calls its procedure directly;
//   to another thread's window it blocks until that thread has handled the
//   message. While blocked, the sender still handles sends made to its own
//   windows, so two threads that send to each other do not deadlock.
// - A thread serves its queue in RunMessageLoop (workers) or through the Qt
//   pump (the GUI thread, platform/ui/QtMessagePump).
// - Order of service: incoming sends, posted messages (in posting order per
//   queue), WM_QUIT, then due timers.
// - When a thread ends, its windows become invalid (no WM_DESTROY: the thread
//   is gone) and sends waiting on them fail at once.
// - Handles are never reused within a process, so a stale handle stays invalid.
#include <cstdint>
#include <functional>

#include "platform/message/Messages.h"

namespace platform {

struct WindowTag;
using HWND = WindowTag*;  // opaque; never dereferenced
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A new window of the calling thread; never nullptr.
HWND CreateWindow(WindowProc proc);

// Sends WM_DESTROY to the window's procedure, then invalidates the handle and
// drops its pending messages and timers. False for an invalid handle or when
// called from another thread than the owner.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);

// Queues the message for the owner thread; false for an invalid handle.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Returns the procedure's result, or 0 when the handle is invalid or the window
// is destroyed before it handles the message.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// As SendMessage, but reports whether the procedure ran, and gives up after
// timeoutMs (INFINITE waits for ever). On a time-out the message is withdrawn
// if it has not started; if it has, its result is discarded.
bool SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        std::uint32_t timeoutMs, LRESULT* result);

// Arms or re-arms timer `id` of the window: every elapseMs the owner thread
// handles WM_TIMER with wParam = id. Returns id, or 0 on failure (invalid
// handle, another thread's window, or id 0). A due timer yields one WM_TIMER
// when the queue is served and then counts its interval from that moment, so
// missed periods do not pile up. 0 ms is taken as 1 ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, std::uint32_t elapseMs);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Queues WM_QUIT for the calling thread: its RunMessageLoop returns `exitCode`.
void PostQuitMessage(int exitCode);

// Handles messages, sends and timers of the calling thread until WM_QUIT;
// returns the quit code.
int RunMessageLoop();


}  // namespace platform
