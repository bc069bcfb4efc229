#include "platform/testing/ManualClock.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <thread>

#include "platform/sys/Sys.h"

namespace platform::testing {

// One wait in progress: on a condition variable (with its lock), on a poll,
// which an event descriptor wakes, or retried (neither: nothing to wake).
struct ManualClock::Waiter {
    std::mutex gate;  // held while the waiter is woken; cleared `live` means it may no longer be
    bool live = true;
    std::mutex* lock = nullptr;
    std::condition_variable* changed = nullptr;
    int wakeFd = -1;
    TimePoint deadline = kNever;
};

ManualClock::ManualClock() : m_start(std::chrono::steady_clock::now()) { UseClock(this); }

ManualClock::~ManualClock() { UseClock(nullptr); }

Clock::TimePoint ManualClock::Now() const { return m_start + Duration(m_elapsed.load()); }

void ManualClock::Enter(const std::shared_ptr<Waiter>& waiter) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiters.push_back(waiter);
    }
    m_waitersChanged.notify_all();
}

void ManualClock::Leave(const std::shared_ptr<Waiter>& waiter) {
    {
        // Once this is through, no Advance touches the waiter's lock or
        // condition variable, which may go with the wait.
        std::lock_guard<std::mutex> hold(waiter->gate);
        waiter->live = false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
}

void ManualClock::Wake(Waiter& waiter) {
    for (;;) {
        std::lock_guard<std::mutex> hold(waiter.gate);
        if (!waiter.live) return;
        if (!waiter.lock && waiter.wakeFd < 0) return;  // it looks again by itself
        if (waiter.wakeFd >= 0) {
            const std::uint64_t one = 1;
            (void)sys::Write(waiter.wakeFd, &one, sizeof one, "manual clock");
            return;
        }
        // Taking the waiter's lock orders the move of time before or after
        // its look at the clock, so the notification is not lost between the
        // look and its wait. Only tried: the waiter may hold it while it
        // waits for the gate to leave.
        if (waiter.lock->try_lock()) {
            waiter.lock->unlock();
            waiter.changed->notify_all();
            return;
        }
        std::this_thread::yield();
    }
}

std::cv_status ManualClock::WaitOnce(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                     TimePoint deadline) {
    if (Now() >= deadline) return std::cv_status::timeout;
    auto waiter = std::make_shared<Waiter>();
    waiter->lock = lock.mutex();
    waiter->changed = &changed;
    waiter->deadline = deadline;
    Enter(waiter);
    // An Advance between Enter and the wait finds the lock held and retries
    // until the wait has released it.
    if (Now() < deadline) changed.wait(lock);
    Leave(waiter);
    return Now() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
}

sys::Result<int> ManualClock::PollUntil(pollfd* fds, nfds_t count, TimePoint deadline) {
    if (Now() >= deadline) return sys::Poll(fds, count, 0);
    auto wake = sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!wake) return wake.failure();
    std::vector<pollfd> watched(fds, fds + count);
    watched.push_back(pollfd{wake->get(), POLLIN, 0});
    auto waiter = std::make_shared<Waiter>();
    waiter->wakeFd = wake->get();
    waiter->deadline = deadline;
    Enter(waiter);
    sys::Result<int> result = 0;
    while (Now() < deadline) {
        result = sys::Poll(watched.data(), watched.size(), -1);
        if (!result) break;
        std::uint64_t moved = 0;
        const bool woken = watched.back().revents != 0;
        if (woken) (void)sys::Read(wake->get(), &moved, sizeof moved, "manual clock");
        if (result.value() > (woken ? 1 : 0)) {
            result = result.value() - (woken ? 1 : 0);
            break;
        }
        result = 0;
    }
    Leave(waiter);
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = watched[i].revents;
    return result;
}

bool ManualClock::RetryUntil(TimePoint deadline, const std::function<bool(SteadyLimit limit)>& attempt) {
    auto waiter = std::make_shared<Waiter>();
    waiter->deadline = deadline;
    Enter(waiter);
    bool done = false;
    while (!done && Now() < deadline) done = attempt(std::chrono::steady_clock::now() + kRetryStep);
    if (!done) done = attempt(std::chrono::steady_clock::now());
    Leave(waiter);
    return done;
}

void ManualClock::Advance(Duration span) {
    m_elapsed.fetch_add(span.count());
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        waiters = m_waiters;
    }
    for (const auto& waiter : waiters) Wake(*waiter);
}

void ManualClock::AdvanceToTick(std::uint32_t tick) { AdvanceMs(tick - TickCount()); }

bool ManualClock::StepUntil(Duration step, const std::function<std::size_t()>& count, std::size_t target,
                            std::chrono::milliseconds limit) {
    // Waits, in real time, until `count` reaches `atLeast`.
    const auto reaches = [&](std::size_t atLeast) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (count() < atLeast) {
            if (std::chrono::steady_clock::now() >= giveUp) return false;
            std::this_thread::sleep_for(kRetryStep);  // a look at `count`, not a wait for time
        }
        return true;
    };
    for (std::size_t reached = count(); reached < target; ++reached) {
        if (!reaches(reached)) return false;
        Advance(step);
    }
    return reaches(target);
}

std::size_t ManualClock::CountTimedWaits() const {
    return static_cast<std::size_t>(std::count_if(m_waiters.begin(), m_waiters.end(),
                                                  [](const auto& waiter) { return waiter->deadline != kNever; }));
}

bool ManualClock::AwaitTimedWaits(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_waitersChanged.wait_for(hold, limit, [&] { return CountTimedWaits() >= count; });
}

bool ManualClock::HasWaitEndingAt(TimePoint deadline) const {
    return std::any_of(m_waiters.begin(), m_waiters.end(),
                       [&](const auto& waiter) { return waiter->deadline == deadline; });
}

bool ManualClock::AwaitWaitEndingAt(TimePoint deadline, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_waitersChanged.wait_for(hold, limit, [&] { return HasWaitEndingAt(deadline); });
}

std::size_t ManualClock::TimedWaits() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return CountTimedWaits();
}

}  // namespace platform::testing
