// The news of capture devices coming and going: who starts and stops the
// system's watch, who hears a change, what a udev announcement means, and
// the simulated cameras' own comings and goings.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/capture/CSimulatedPlugs.h"
#include "platform/capture/hotplug/CUdevDeviceWatch.h"
#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/testing/CFakeDeviceWatch.h"

using namespace platform::capture;
using platform::testing::CFakeDeviceWatch;
using Kind = DeviceChange::Kind;

namespace {

constexpr auto kGenerousWait = std::chrono::seconds(10);

// The changes a listener heard, for a test to wait for.
class Heard {
public:
    DeviceChangeListener Listener() {
        return [this](const DeviceChange& change) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_changes.push_back(change);
            m_arrived.notify_all();
        };
    }
    // Waits until `count` changes arrived; false after the generous limit.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_arrived.wait_for(guard, kGenerousWait, [&] { return m_changes.size() >= count; });
    }
    std::vector<DeviceChange> Changes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_changes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<DeviceChange> m_changes;
};

}  // namespace

TEST(DeviceChanges, TheWatchRunsFromTheFirstSubscriberToTheLastAndReachesEveryOne) {
    auto watch = std::make_shared<CFakeDeviceWatch>();
    SetDeviceWatch(watch);
    Heard first, second;
    const auto a = SubscribeDeviceChanges(first.Listener());
    const auto b = SubscribeDeviceChanges(second.Listener());
    EXPECT_EQ(watch->Starts(), 1);
    ASSERT_TRUE(watch->Report(Kind::Added, "/dev/video2"));
    UnsubscribeDeviceChanges(a);
    EXPECT_TRUE(watch->Running());
    ASSERT_TRUE(watch->Report(Kind::Removed, "/dev/video2"));
    UnsubscribeDeviceChanges(b);
    EXPECT_FALSE(watch->Running());
    EXPECT_FALSE(watch->Report(Kind::Added, "/dev/video3"));

    ASSERT_EQ(first.Changes().size(), 1u);
    EXPECT_EQ(first.Changes()[0].kind, Kind::Added);
    EXPECT_EQ(first.Changes()[0].node, "/dev/video2");
    ASSERT_EQ(second.Changes().size(), 2u);
    EXPECT_EQ(second.Changes()[1].kind, Kind::Removed);

    // A new first subscriber starts it again.
    const auto c = SubscribeDeviceChanges(first.Listener());
    EXPECT_EQ(watch->Starts(), 2);
    UnsubscribeDeviceChanges(c);
    UnsubscribeDeviceChanges(c);  // a second leave is harmless
    SetDeviceWatch(nullptr);
}

TEST(DeviceChanges, AWatchThatCannotStartLeavesTheOtherSourcesWorking) {
    auto watch = std::make_shared<CFakeDeviceWatch>();
    watch->RefuseStart("no netlink here");
    SetDeviceWatch(watch);
    auto other = std::make_shared<CFakeDeviceWatch>();
    AddDeviceChangeSource(other);
    Heard heard;
    const auto id = SubscribeDeviceChanges(heard.Listener());
    EXPECT_FALSE(watch->Running());
    ASSERT_TRUE(other->Report(Kind::Added, "sim:cam"));
    EXPECT_EQ(heard.Changes().size(), 1u);
    UnsubscribeDeviceChanges(id);
    EXPECT_FALSE(other->Running());
    SetDeviceWatch(nullptr);
}

TEST(UdevDeviceWatch, OnlyVideoNodesAddedOrRemovedAreChanges) {
    struct Case {
        const char* action;
        const char* node;
        bool change;
        Kind kind;
    };
    const Case cases[] = {
        {"add", "/dev/video0", true, Kind::Added},
        {"remove", "/dev/video12", true, Kind::Removed},
        {"change", "/dev/video0", false, Kind::Added},
        {"bind", "/dev/video0", false, Kind::Added},
        {"add", "/dev/vbi0", false, Kind::Added},
        {"add", "/dev/v4l-subdev0", false, Kind::Added},
        {"add", "/dev/radio0", false, Kind::Added},
        {"add", nullptr, false, Kind::Added},  // an interface without a node
        {nullptr, "/dev/video0", false, Kind::Added},
    };
    for (const Case& c : cases) {
        DeviceChange change;
        const bool got = CUdevDeviceWatch::Interpret(c.action, c.node, &change);
        EXPECT_EQ(got, c.change) << (c.action ? c.action : "(none)") << " " << (c.node ? c.node : "(none)");
        if (got && c.change) {
            EXPECT_EQ(change.kind, c.kind);
            EXPECT_EQ(change.node, c.node);
        }
    }
}

TEST(UdevDeviceWatch, StopsAtOnceWhileNothingHappens) {
    CUdevDeviceWatch watch;
    std::string error;
    // A machine without netlink (some sandboxes) refuses, and says why.
    if (!watch.Start([](const DeviceChange&) {}, &error)) {
        EXPECT_FALSE(error.empty());
        GTEST_SKIP() << error;
    }
    const auto before = std::chrono::steady_clock::now();
    watch.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, kGenerousWait);
    watch.Stop();
}

TEST(SimulatedPlugs, ADeviceAbsentAtFirstIsPluggedInWhenDueAndReported) {
    auto plugs = std::make_shared<CSimulatedPlugs>();
    auto state = std::make_shared<SimulatedDeviceState>();
    Heard heard;
    ASSERT_TRUE(plugs->Start(heard.Listener(), nullptr));
    plugs->PlugInAt(state, "sim:late", CSimulatedPlugs::Clock::now() + std::chrono::milliseconds(50));
    EXPECT_TRUE(state->gone);
    ASSERT_TRUE(heard.WaitFor(1));
    EXPECT_FALSE(state->gone);
    EXPECT_EQ(heard.Changes()[0].kind, Kind::Added);
    EXPECT_EQ(heard.Changes()[0].node, "sim:late");
    plugs->Stop();
}

TEST(SimulatedPlugs, AnUnpluggedDeviceIsReportedAndComesBackWhenToldTo) {
    auto plugs = std::make_shared<CSimulatedPlugs>();
    auto back = std::make_shared<SimulatedDeviceState>();
    auto gone = std::make_shared<SimulatedDeviceState>();
    Heard heard;
    ASSERT_TRUE(plugs->Start(heard.Listener(), nullptr));
    back->gone = true;
    plugs->Unplugged(back, "sim:back", 20u);
    gone->gone = true;
    plugs->Unplugged(gone, "sim:gone", std::nullopt);
    ASSERT_TRUE(heard.WaitFor(3));
    const auto changes = heard.Changes();
    EXPECT_EQ(changes[0].kind, Kind::Removed);
    EXPECT_EQ(changes[1].kind, Kind::Removed);
    EXPECT_EQ(changes[2].kind, Kind::Added);
    EXPECT_EQ(changes[2].node, "sim:back");
    EXPECT_FALSE(back->gone);
    EXPECT_TRUE(gone->gone);
    plugs->Stop();
}

TEST(SimulatedPlugs, AListingWhileStoppedStillSeesADueDevice) {
    CSimulatedPlugs plugs;
    auto state = std::make_shared<SimulatedDeviceState>();
    plugs.PlugInAt(state, "sim:cam", CSimulatedPlugs::Clock::now() - std::chrono::milliseconds(1));
    EXPECT_TRUE(state->gone);
    plugs.ApplyDue();
    EXPECT_FALSE(state->gone);
}
