#include "platform/capture/hotplug/DeviceChanges.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/hotplug/CUdevDeviceWatch.h"
#include "platform/kernel/DebugTrace.h"

namespace platform::capture {

namespace {

struct Hub {
    std::mutex lifecycle;  // Subscribe, Unsubscribe, the sources' start and stop
    std::shared_ptr<IDeviceWatch> system;                // guarded by lifecycle; null: libudev's
    std::vector<std::shared_ptr<IDeviceWatch>> sources;  // guarded by lifecycle
    std::vector<std::shared_ptr<IDeviceWatch>> running;  // guarded by lifecycle
    DeviceChangeSubscription next = 1;                   // guarded by lifecycle
    std::mutex list;  // the listeners; held while they run
    std::map<DeviceChangeSubscription, DeviceChangeListener> listeners;  // guarded by list
};

Hub& TheHub() {
    static Hub hub;
    return hub;
}

void StartSource(Hub& hub, std::shared_ptr<IDeviceWatch> source) {
    std::string error;
    if (source->Start(PublishDeviceChange, &error))
        hub.running.push_back(std::move(source));
    else
        DebugTracef("device watch: %s; cameras plugged in later are not seen\n", error.c_str());
}

bool HasListeners(Hub& hub) {
    std::lock_guard<std::mutex> guard(hub.list);
    return !hub.listeners.empty();
}

}  // namespace

DeviceChangeSubscription SubscribeDeviceChanges(DeviceChangeListener listener) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> life(hub.lifecycle);
    const DeviceChangeSubscription id = hub.next++;
    const bool first = !HasListeners(hub);
    {
        std::lock_guard<std::mutex> guard(hub.list);
        hub.listeners.emplace(id, std::move(listener));
    }
    if (first) {
        StartSource(hub, hub.system ? hub.system : std::make_shared<CUdevDeviceWatch>());
        for (const auto& source : hub.sources) StartSource(hub, source);
    }
    return id;
}

void UnsubscribeDeviceChanges(DeviceChangeSubscription subscription) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> life(hub.lifecycle);
    {
        std::lock_guard<std::mutex> guard(hub.list);
        if (hub.listeners.erase(subscription) == 0) return;
    }
    if (HasListeners(hub)) return;
    // The list lock is free here, so a report under way can end and each source's thread be joined.
    for (const auto& source : hub.running) source->Stop();
    hub.running.clear();
}

void PublishDeviceChange(const DeviceChange& change) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.list);
    for (auto& [id, listener] : hub.listeners) listener(change);
}

void SetDeviceWatch(std::shared_ptr<IDeviceWatch> watch) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> life(hub.lifecycle);
    hub.system = std::move(watch);
}

void AddDeviceChangeSource(std::shared_ptr<IDeviceWatch> source) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> life(hub.lifecycle);
    if (HasListeners(hub)) StartSource(hub, source);
    hub.sources.push_back(std::move(source));
}

}  // namespace platform::capture
