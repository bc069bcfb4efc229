#pragma once
// The real clock: std::chrono::steady_clock, which is CLOCK_MONOTONIC.
#include "platform/kernel/Clock.h"

namespace platform {

// Thread rule: every member may be called from any thread; it holds no state.
class SteadyClock final : public Clock {
public:
    TimePoint Now() const override;
    std::cv_status WaitOnce(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                            TimePoint deadline) override;
    sys::Result<int> PollUntil(pollfd* fds, nfds_t count, TimePoint deadline) override;
    bool RetryUntil(TimePoint deadline, const std::function<bool(SteadyLimit limit)>& attempt) override;
};

}  // namespace platform
