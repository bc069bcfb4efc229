#pragma once
#include <cstdint>
#include <mutex>

#include "platform/kernel/Clock.h"

namespace platform {

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// A kernel-style event. A manual-reset event stays signalled until Reset; an
// auto-reset event releases one waiter and clears itself.
// Thread rule: every member may be called from any thread.
class Event {
public:
    enum class ResetMode { Manual, Auto };
    enum class InitialState { Clear, Signalled };

    explicit Event(ResetMode mode, InitialState initial = InitialState::Clear);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within timeoutMs (INFINITE waits forever).
    bool Wait(std::uint32_t timeoutMs = INFINITE);
    // True when the event was signalled before `deadline` on the program clock.
    bool WaitUntil(Clock::TimePoint deadline);
    bool IsSet() const;

private:
    const ResetMode m_mode;
    mutable std::mutex m_lock;  // guards m_signalled
    std::condition_variable m_changed;
    bool m_signalled;
};

}  // namespace platform
