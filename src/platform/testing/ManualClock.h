#pragma once
// A clock that stands still until the test moves it. Installed as the program
// clock for as long as it lives, so that the code under test waits on it:
// a wait with a deadline returns once Advance has passed the deadline, a wait
// for an event returns when the event comes, as on the steady clock.
//
// A test moves time only after the code under test has started the wait it
// means to end: AwaitTimedWaits tells when that many timed waits are under
// way; otherwise a deadline computed after the move would lie beyond it.
// The clock must outlive every wait on it: a test keeps it for as long as
// the threads it starts run, from before they start until they are joined.
//
// Thread rule: every member may be called from any thread.
// Lock rule: m_lock guards the table of waits and is never held while a
// waiter's lock is taken; a wait's own gate is held while its waiter is
// woken, and the waiter's lock is only tried under it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/Clock.h"

namespace platform::testing {

class ManualClock final : public Clock {
public:
    // Generous: a wait normally begins within milliseconds.
    static constexpr std::chrono::milliseconds kAwaitLimit{30000};
    // How long a wait that the clock cannot wake blocks before it looks at
    // the clock again.
    static constexpr std::chrono::milliseconds kRetryStep{2};

    ManualClock();  // installs itself as the program clock
    ~ManualClock() override;  // restores the steady clock
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimePoint Now() const override;
    std::cv_status WaitOnce(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                            TimePoint deadline) override;
    sys::Result<int> PollUntil(pollfd* fds, nfds_t count, TimePoint deadline) override;
    // Tries again every kRetryStep of real time, and once more at the deadline.
    bool RetryUntil(TimePoint deadline, const std::function<bool(SteadyLimit limit)>& attempt) override;

    // Moves time on and wakes every wait, so that those whose deadline has
    // passed return.
    void Advance(Duration span);
    void AdvanceMs(std::uint32_t ms) { Advance(std::chrono::milliseconds(ms)); }
    // Moves time on until TickCount() reads `tick` (forwards, across the wrap).
    void AdvanceToTick(std::uint32_t tick);
    // Waits (in real time, at most `limit`) until at least `count` waits with
    // a deadline are under way; false when they did not come.
    bool AwaitTimedWaits(std::size_t count, std::chrono::milliseconds limit = kAwaitLimit);
    // The same for a wait that ends at exactly `deadline`, which tells one
    // wait from the others that are under way.
    bool AwaitWaitEndingAt(TimePoint deadline, std::chrono::milliseconds limit = kAwaitLimit);
    std::size_t TimedWaits() const;
    // For something that acts once per `step` of time (a repeat, a retry):
    // moves time on a step at a time, each once `count` has caught up with
    // the steps so far, until `count` reaches `target`; false when it did
    // not within `limit` of real time per step.
    bool StepUntil(Duration step, const std::function<std::size_t()>& count, std::size_t target,
                   std::chrono::milliseconds limit = kAwaitLimit);

private:
    struct Waiter;
    void Enter(const std::shared_ptr<Waiter>& waiter);
    void Leave(const std::shared_ptr<Waiter>& waiter);
    void Wake(Waiter& waiter);
    std::size_t CountTimedWaits() const;  // under m_lock
    bool HasWaitEndingAt(TimePoint deadline) const;  // under m_lock

    std::atomic<Duration::rep> m_elapsed{0};  // since the start, in Duration units
    const TimePoint m_start;

    mutable std::mutex m_lock;  // guards m_waiters
    std::condition_variable m_waitersChanged;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace platform::testing
