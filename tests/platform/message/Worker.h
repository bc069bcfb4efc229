#pragma once
// A worker thread with one window, serving its queue in RunMessageLoop until
// Stop (a posted kStop, so everything posted before it is handled first).
#include <functional>
#include <thread>

#include "platform/kernel/Event.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"

namespace test {

constexpr platform::UINT kStop = platform::WM_USER + 999;

class Worker {
public:
    // `setup` runs on the worker before its loop starts.
    explicit Worker(platform::WindowProc proc, std::function<void()> setup = {}) {
        m_thread = std::thread([this, proc = std::move(proc), setup = std::move(setup)] {
            m_hwnd = platform::CreateWindow(
                [proc](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                    if (m == kStop) {
                        platform::PostQuitMessage(0);
                        return 0;
                    }
                    return proc ? proc(h, m, w, l) : 0;
                });
            m_id = std::this_thread::get_id();
            if (setup) setup();
            m_ready.Set();
            platform::RunMessageLoop();
        });
        m_ready.Wait();
    }
    ~Worker() { Stop(); }

    void Stop() {
        if (!m_thread.joinable()) return;
        platform::PostMessage(m_hwnd, kStop, 0, 0);
        m_thread.join();
    }
    platform::HWND hwnd() const { return m_hwnd; }
    std::thread::id id() const { return m_id; }

private:
    platform::Event m_ready{platform::Event::ResetMode::Manual};
    platform::HWND m_hwnd = nullptr;
    std::thread::id m_id;
    std::thread m_thread;
};

}  // namespace test
