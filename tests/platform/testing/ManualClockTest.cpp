// The manual clock as the program clock: timed waits of every kind (an
// event, a message-style condition wait, a poll, a sleep) end exactly when
// time is moved past their deadline and not before, a signal still ends them
// at once, and the millisecond tick follows across its wrap.
#include "platform/testing/ManualClock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/kernel/Event.h"
#include "platform/kernel/Tick.h"

namespace platform::testing {
namespace {

using std::chrono::milliseconds;

TEST(ManualClock, IsTheProgramClockWhileItLives) {
    {
        ManualClock clock;
        EXPECT_EQ(&ProgramClock(), &clock);
        const std::uint32_t start = GetTickCount();
        clock.AdvanceMs(1234);
        EXPECT_EQ(GetTickCount() - start, 1234u);
        clock.AdvanceToTick(5);  // forwards, across the wrap
        EXPECT_EQ(GetTickCount(), 5u);
    }
    EXPECT_EQ(dynamic_cast<ManualClock*>(&ProgramClock()), nullptr);  // the steady clock again
}

// Each kind of wait, started on a thread with a 1000 ms limit; true when it
// ended by its time.
struct WaitKind {
    const char* name;
    std::function<bool(Event& signal)> wait;
};

const WaitKind kWaits[] = {
    {"event", [](Event& signal) { return !signal.Wait(1000); }},
    {"poll",
     [](Event&) {
         int pair[2];
         if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
         pollfd quiet{pair[0], POLLIN, 0};
         Clock& clock = ProgramClock();
         const auto polled = clock.PollUntil(&quiet, 1, clock.After(milliseconds(1000)));
         close(pair[0]);
         close(pair[1]);
         return polled && polled.value() == 0;
     }},
    {"sleep",
     [](Event&) {
         ProgramClock().SleepFor(milliseconds(1000));
         return true;
     }},
};

TEST(ManualClock, ATimedWaitEndsWhenTimePassesItsDeadlineAndNotBefore) {
    for (const WaitKind& kind : kWaits) {
        SCOPED_TRACE(kind.name);
        ManualClock clock;
        const auto deadline = clock.After(milliseconds(1000));
        Event signal(Event::ResetMode::Manual);
        std::atomic<bool> ended{false};
        bool byTime = false;
        std::thread waiter([&] {
            byTime = kind.wait(signal);
            ended = true;
        });
        ASSERT_TRUE(clock.AwaitWaitEndingAt(deadline));
        clock.AdvanceMs(999);
        // Woken by the move, it looked at the clock and waits on.
        ASSERT_TRUE(clock.AwaitWaitEndingAt(deadline));
        EXPECT_FALSE(ended.load());
        clock.AdvanceMs(1);
        waiter.join();
        EXPECT_TRUE(byTime);
        EXPECT_EQ(clock.TimedWaits(), 0u);
    }
}

TEST(ManualClock, ASignalEndsATimedWaitWithoutTimeMoving) {
    ManualClock clock;
    Event signal(Event::ResetMode::Auto);
    bool signalled = false;
    std::thread waiter([&] { signalled = signal.Wait(1000); });
    ASSERT_TRUE(clock.AwaitTimedWaits(1));
    signal.Set();
    waiter.join();
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(signal.IsSet());  // the wait took it
}

TEST(ManualClock, APollReportsItsDescriptorAtOnce) {
    ManualClock clock;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::thread writer([&] {
        clock.AwaitTimedWaits(1);
        ASSERT_EQ(write(pair[1], "x", 1), 1);
    });
    pollfd readable{pair[0], POLLIN, 0};
    const auto polled = clock.PollUntil(&readable, 1, clock.After(milliseconds(1000)));
    writer.join();
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled.value(), 1);
    EXPECT_TRUE(readable.revents & POLLIN);
    close(pair[0]);
    close(pair[1]);
}

// Many waiters entering and leaving their waits while time moves: no move
// deadlocks with a wait, and every wait ends.
TEST(ManualClock, ManyWaitersAcrossManyMovesAllEnd) {
    ManualClock clock;
    constexpr int kWaiters = 16, kRounds = 50;
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            Event never(Event::ResetMode::Manual);
            for (int round = 0; round < kRounds; ++round) never.Wait(10);
            ++ended;
        });
    }
    while (ended.load() < kWaiters) {
        clock.AwaitTimedWaits(1, milliseconds(50));
        clock.AdvanceMs(10);
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(ended.load(), kWaiters);
}

}  // namespace
}  // namespace platform::testing
