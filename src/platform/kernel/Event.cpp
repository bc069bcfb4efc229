#include "platform/kernel/Event.h"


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
    return WaitUntil(timeoutMs == INFINITE ? Clock::kNever
                                           : ProgramClock().After(std::chrono::milliseconds(timeoutMs)));
}

bool Event::WaitUntil(Clock::TimePoint deadline) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!ProgramClock().WaitUntil(guard, m_changed, deadline, [this] { return m_signalled; })) return false;
    if (m_mode == ResetMode::Auto) m_signalled = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_signalled;
}

}  // namespace platform
