#include "platform/kernel/Clock.h"

#include <atomic>
#include <climits>

#include "platform/kernel/SteadyClock.h"

namespace platform {
namespace {

std::atomic<Clock*> g_installed{nullptr};

// Never destroyed: threads may read it during the clean-up at exit.
Clock& Steady() {
    static Clock* steady = new SteadyClock;
    return *steady;
}

}  // namespace

void Clock::SleepUntil(TimePoint deadline) {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> hold(lock);
    while (WaitOnce(hold, never, deadline) != std::cv_status::timeout) {
    }
}

Clock::TimePoint Clock::After(Duration span) const {
    const TimePoint now = Now();
    if (span > kNever - now) return kNever;
    return now + span;
}

std::uint32_t Clock::TickCount() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));  // wraps on purpose
}

int MillisecondsUntil(const Clock& clock, Clock::TimePoint deadline) {
    if (deadline == Clock::kNever) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

Clock& ProgramClock() {
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : Steady();
}

void UseClock(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

}  // namespace platform
