/*
 * Ties each object to a window handle whose procedure calls the virtual WindowProc, which sends
 * commands to OnCommand and the rest to DefWindowProc. g_targets leads from the handle back to the
 * object until DestroyHandle removes the entry. The procedure captures a bare this, so the handle
 * must not outlive the object.
 */
#include "platform/ui/MessageTarget.h"

#include <mutex>
#include <unordered_map>

namespace platform::ui {
namespace {

// Only the GUI thread creates and destroys targets, but FromHandle may be
// asked from a test's helper thread, so the map has a lock of its own.
std::mutex g_targetsLock;
std::unordered_map<HWND, MessageTarget*> g_targets;  // guarded by g_targetsLock

}  // namespace

MessageTarget::MessageTarget() {
    m_hwnd = CreateWindow([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // During destruction only WM_DESTROY still reaches WindowProc; other messages are answered
        // with 0.
        if (m_destroying && message != WM_DESTROY) return 0;
        return WindowProc(message, wParam, lParam);
    });
    std::lock_guard<std::mutex> hold(g_targetsLock);
    g_targets[m_hwnd] = this;
}

MessageTarget::~MessageTarget() { DestroyHandle(); }

void MessageTarget::DestroyHandle() {
    if (!m_hwnd) return;
    // Set before DestroyWindow so that the procedure already filters whatever arrives during that
    // call.
    m_destroying = true;
    // Runs without g_targetsLock, since a WM_DESTROY handler may call FromHandle, which takes that
    // non-recursive lock and still finds the object.
    platform::DestroyWindow(m_hwnd);
    std::lock_guard<std::mutex> hold(g_targetsLock);
    g_targets.erase(m_hwnd);
    m_hwnd = nullptr;
}

MessageTarget* MessageTarget::FromHandle(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_targetsLock);
    const auto found = g_targets.find(hwnd);
    return found == g_targets.end() ? nullptr : found->second;
}

bool MessageTarget::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return platform::PostMessage(m_hwnd, message, wParam, lParam);
}

LRESULT MessageTarget::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return platform::SendMessage(m_hwnd, message, wParam, lParam);
}

LRESULT MessageTarget::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        OnCommand(static_cast<int>(wParam & 0xFFFF));
        return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT MessageTarget::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

}  // namespace platform::ui
