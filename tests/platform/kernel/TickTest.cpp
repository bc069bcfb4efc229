/*
 * Checks that the 32-bit tick count equals the monotonic clock in milliseconds, cut to 32 bits,
 * and that it moves on during a timed wait.
 */
#include "platform/kernel/Tick.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/kernel/Event.h"

TEST(Tick, FollowsTheMonotonicClockInMilliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto expected = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
    const std::uint32_t tick = platform::GetTickCount();
    // The clock is read first, so the tick is never behind it. Across a wrap, 3 - 0xFFFFFFFE is
    // still 5.
    EXPECT_LE(tick - expected, 1000u);  // unsigned: also right across a wrap
}

TEST(Tick, AdvancesAcrossATimedWait) {
    platform::Event never(platform::Event::ResetMode::Manual);
    const std::uint32_t start = platform::GetTickCount();
    never.Wait(30);
    // One millisecond of slack below the 30 waited for.
    EXPECT_GE(platform::GetTickCount() - start, 29u);
}
