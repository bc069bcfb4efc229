#pragma once
// Cross-thread sends that their maker can call off together. A service whose
// threads send to windows of the thread that stops it (the web server and the
// Dashboard) cannot wait for those threads while their sends wait for it:
// Cancel makes every send of the group that is waiting return at once, as a
// failed send, and every later one fail without being queued, until Reopen.
//
// A send withdrawn before its procedure started is never seen by the window.
// One whose procedure is already running goes on to the end on its thread;
// only its result is dropped, so whatever the message points to must outlive
// the procedure (process-wide buffers do).
//
// Thread rule: Send from any thread; Cancel and Reopen from any thread.
// Lock rule: the message layer's own lock guards the group; none is held
// while the procedure runs. The group must outlive every send made through it.
#include <memory>

#include "platform/message/Window.h"

namespace platform {

class SendGroup {
public:
    SendGroup();
    ~SendGroup();
    SendGroup(const SendGroup&) = delete;
    SendGroup& operator=(const SendGroup&) = delete;

    // As SendMessageTimeout without a limit: true when the procedure ran
    // (*result is its result), false for an invalid handle or when the group
    // is or becomes cancelled before the procedure has returned.
    bool Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    void Cancel();
    void Reopen();

    struct Waiting;  // the sends in progress; the message layer's own record

private:
    std::unique_ptr<Waiting> m_waiting;
};

}  // namespace platform
