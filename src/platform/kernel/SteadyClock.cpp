#include "platform/kernel/SteadyClock.h"

#include "platform/sys/Sys.h"

namespace platform {

Clock::TimePoint SteadyClock::Now() const { return std::chrono::steady_clock::now(); }

std::cv_status SteadyClock::WaitOnce(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                     TimePoint deadline) {
    if (deadline == kNever) {
        changed.wait(lock);
        return std::cv_status::no_timeout;
    }
    return changed.wait_until(lock, deadline);
}

sys::Result<int> SteadyClock::PollUntil(pollfd* fds, nfds_t count, TimePoint deadline) {
    // sys::Poll restarts after a signal with the time that is left.
    return sys::Poll(fds, count, MillisecondsUntil(*this, deadline));
}

bool SteadyClock::RetryUntil(TimePoint deadline, const std::function<bool(SteadyLimit limit)>& attempt) {
    return attempt(deadline);  // the two clocks are one
}

}  // namespace platform
