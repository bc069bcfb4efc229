#include "platform/kernel/Event.h"

#include <chrono>

namespace platform {

Event::Event(ResetMode mode, InitialState initial)
    : m_mode(mode), m_signalled(initial == InitialState::Signalled) {}

void Event::Set() {
    // Notify under the lock: a waiter that wakes may destroy the event as soon
    // as it can take the lock, so nothing may touch it after that.
    std::lock_guard<std::mutex> guard(m_lock);
    m_signalled = true;
    if (m_mode == ResetMode::Manual)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_signalled = false;
}

bool Event::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    auto ready = [this] { return m_signalled; };
    if (timeoutMs == INFINITE) {
        m_changed.wait(guard, ready);
    } else if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (m_mode == ResetMode::Auto) m_signalled = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_signalled;
}

}  // namespace platform
