#pragma once
// The message side of a Qt window: a handle in the platform/message table
// whose procedure is this object's WindowProc, so any thread may post or send
// to the window while Qt delivers its input and paint events directly.
//
// Thread rule: create, use and destroy on the GUI thread (the handle belongs to
// the creating thread's queue, which the Qt pump serves).
// Lock rule: none; the handle table of platform/message has its own lock.
#include "platform/message/Window.h"

namespace platform::ui {

class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    HWND GetSafeHwnd() const { return m_hwnd; }
    // The object behind a live handle of this thread's windows, else null.
    static MessageTarget* FromHandle(HWND hwnd);

    // Post and send to this window (shorthands for the platform calls).
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Runs WM_DESTROY through WindowProc while the object is whole, then
    // invalidates the handle. Called by the destructor when not done before;
    // by then only this base's DefWindowProc sees WM_DESTROY.
    void DestroyHandle();

protected:
    // Every message posted or sent to the handle, on the GUI thread.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND with the command id (low 16 bits of wParam).
    virtual void OnCommand(int id) { (void)id; }
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND m_hwnd = nullptr;
    bool m_destroying = false;
};

}  // namespace platform::ui
