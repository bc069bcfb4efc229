/*
 * Checks the in-process event: manual reset keeps the signal for every wait until Reset, automatic
 * reset hands it to one wait and clears it. Wait returns true for a signal and false when its time
 * in milliseconds runs out, with 0 as a plain poll. The later tests cover wake-ups between threads
 * and the lifetime of the event.
 */
#include "platform/kernel/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Event;

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event event(Event::ResetMode::Manual);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetReleasesOneWaitAndClears) {
    Event event(Event::ResetMode::Auto, Event::InitialState::Signalled);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, TimedWaitTimesOutWithoutSignal) {
    Event event(Event::ResetMode::Manual);
    EXPECT_FALSE(event.Wait(20));
}

TEST(Event, WaitWakesWhenAnotherThreadSets) {
    Event ready(Event::ResetMode::Auto);
    Event go(Event::ResetMode::Auto);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        ready.Set();
        woke = go.Wait(10000);
    });
    // Shows that the waiter thread is running. It may not have reached its wait when `go` is set,
    // but the signal is kept for it.
    ASSERT_TRUE(ready.Wait(10000));
    go.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Event, ManualSetReleasesEveryWaiter) {
    Event gate(Event::ResetMode::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] { if (gate.Wait(10000)) ++released; });
    // Some threads may not be waiting yet; they still pass, because a manual event stays set.
    gate.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released, 4);
}

// A waiter may destroy the event the moment its wait returns; Set must not
// touch the event after that (ASan reports it if it does).
TEST(Event, WaiterMayDestroyTheEventAsSoonAsItWakes) {
    // The window between the waiter's return and the end of Set is tiny, so many rounds are needed
    // to hit it. The delete comes before the join on purpose.
    for (int round = 0; round < 2000; ++round) {
        auto* event = new Event(Event::ResetMode::Auto);
        std::thread setter([event] { event->Set(); });
        ASSERT_TRUE(event->Wait(10000));
        delete event;
        setter.join();
    }
}
