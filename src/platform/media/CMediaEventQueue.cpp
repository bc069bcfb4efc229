#include "platform/media/CMediaEventQueue.h"

#include <chrono>

#include "platform/media/IUnknown.h"

namespace platform {

CMediaEventQueue::CMediaEventQueue(WindowPoster poster) : m_poster(std::move(poster)) {}

CMediaEventQueue::~CMediaEventQueue() {
    // Events that nobody read still own their references.
    for (const Entry& e : m_events) FreeEventParams(e.code, e.param1, e.param2);
}

bool CMediaEventQueue::HasInterfaceParam(std::int32_t code) { return code == EC_DEVICE_LOST; }

HRESULT CMediaEventQueue::Notify(std::int32_t code, LONG_PTR param1, LONG_PTR param2) {
    // Must come before the push: once queued, the event can be read and freed by another thread at
    // once.
    if (HasInterfaceParam(code) && param1) reinterpret_cast<IUnknown*>(param1)->AddRef();
    HWND window;
    UINT message;
    LONG_PTR instance;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({code, param1, param2});
        // Copied under the lock so that the poster can run without it; a poster that called back
        // into the queue would otherwise deadlock.
        window = m_window;
        message = m_message;
        instance = m_instance;
    }
    m_arrived.notify_one();
    if (window && m_poster) m_poster(window, message, 0, instance);
    return S_OK;
}

HRESULT CMediaEventQueue::GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2,
                                   std::int32_t timeoutMs) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock<std::mutex> guard(m_lock);
    const auto ready = [&] { return !m_events.empty(); };
    // A negative timeout waits without limit; 0 only looks and returns E_ABORT if the queue is
    // empty.
    if (timeoutMs < 0)
        m_arrived.wait(guard, ready);
    else if (!m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const Entry e = m_events.front();
    m_events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT CMediaEventQueue::FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR) {
    if (HasInterfaceParam(code) && param1) reinterpret_cast<IUnknown*>(param1)->Release();
    return S_OK;
}

HRESULT CMediaEventQueue::SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) {
    std::size_t pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = window;
        m_message = message;
        m_instance = instance;
        // A null window turns posting off. With three events waiting, a new window gets three
        // messages, one for each.
        pending = window ? m_events.size() : 0;
    }
    // Events raised before the window was known still reach it.
    for (std::size_t i = 0; i < pending; ++i)
        if (m_poster) m_poster(window, message, 0, instance);
    return S_OK;
}

}  // namespace platform
