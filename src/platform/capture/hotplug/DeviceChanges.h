#pragma once
// The process-wide news of capture devices coming and going. Whoever needs
// it (the main window, the device dialog) subscribes; the first subscriber
// starts the system's watch (libudev's monitor, or a fake a test installed)
// and the last one to leave stops it, so no watch thread outlives its users.
// The simulated cameras report here too when they are unplugged or come back.
//
// Thread rule: any thread. Listeners run on the reporting thread and must
// only hand the news on (post a message); they must not subscribe or leave.
// Lock rule: a lifecycle lock around Subscribe and Unsubscribe; a list lock
// held while the listeners run, never while the watch is stopped.
#include <memory>

#include "platform/capture/hotplug/IDeviceWatch.h"

namespace platform::capture {

// A subscription's handle; 0 is never one.
using DeviceChangeSubscription = int;

DeviceChangeSubscription SubscribeDeviceChanges(DeviceChangeListener listener);
// Once it returns, the listener is not called again.
void UnsubscribeDeviceChanges(DeviceChangeSubscription subscription);
// Hands a change to every subscriber, on the caller's thread.
void PublishDeviceChange(const DeviceChange& change);

// The system's watch, started with the first subscriber: libudev's unless a
// test installed another (before anyone subscribes); null restores libudev's.
void SetDeviceWatch(std::shared_ptr<IDeviceWatch> watch);
// Another source of changes started and stopped with the system's watch
// (the simulated cameras' plugs); added once, kept for the process.
void AddDeviceChangeSource(std::shared_ptr<IDeviceWatch> source);

}  // namespace platform::capture
