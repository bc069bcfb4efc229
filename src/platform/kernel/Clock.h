#pragma once
// The clock that every wait and time-out of the program reads: the message
// timers, the mount channel's limits, the loopback rescan, the web server's
// time-outs, its sessions and its login slow-down. The program runs on the
// steady clock; a test installs a clock it drives (UseClock), so that a
// time-out of seconds takes none.
//
// Thread rule: every member may be called from any thread.
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/sys/Result.h"

namespace platform {

class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    // A deadline that never comes.
    static constexpr TimePoint kNever = TimePoint::max();

    virtual ~Clock() = default;

    virtual TimePoint Now() const = 0;
    // One wait on `changed`, as std::condition_variable::wait_until: `lock`
    // is held on entry and on return; timeout once `deadline` has passed on
    // this clock. It may also return early without a notification.
    virtual std::cv_status WaitOnce(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                    TimePoint deadline) = 0;
    // poll(2) until an event on `fds` or `deadline`: the number of
    // descriptors with events, 0 at the deadline.
    virtual sys::Result<int> PollUntil(pollfd* fds, nfds_t count, TimePoint deadline) = 0;
    // For a wait that this clock cannot wake (a futex or a mutex shared with
    // another process): calls `attempt` with a limit on the steady clock
    // until it succeeds or `deadline` has passed on this clock; true when it
    // succeeded. `attempt` waits at most until the limit, false when it ran out.
    using SteadyLimit = std::chrono::steady_clock::time_point;
    virtual bool RetryUntil(TimePoint deadline, const std::function<bool(SteadyLimit limit)>& attempt) = 0;

    // Waits until `ready` (called with `lock` held) or the deadline; returns
    // what `ready` says last.
    template <class Ready>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
                   Ready ready) {
        while (!ready()) {
            if (WaitOnce(lock, changed, deadline) == std::cv_status::timeout) return ready();
        }
        return true;
    }
    void SleepUntil(TimePoint deadline);
    void SleepFor(Duration span) { SleepUntil(After(span)); }

    // `span` from now, kNever for a span that does not fit.
    TimePoint After(Duration span) const;
    // Milliseconds since an arbitrary start, wrapping after about 49.7 days
    // (see Tick.h); the steady clock's agree with CLOCK_MONOTONIC.
    std::uint32_t TickCount() const;
};

// Milliseconds for a timed poll(2) or wait until `deadline` on `clock`:
// rounded up, so that a caller does not spin through zero-length waits before
// its time is up; -1 for kNever, 0 once it has passed.
int MillisecondsUntil(const Clock& clock, Clock::TimePoint deadline);

// The clock of the whole process: the steady clock unless a test installed
// another.
Clock& ProgramClock();
// Installs `clock` for the whole process; nullptr restores the steady clock.
// Tests do so before they start what reads it and restore it after it ended.
void UseClock(Clock* clock);

}  // namespace platform
