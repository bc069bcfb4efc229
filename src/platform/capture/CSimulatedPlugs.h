#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/SimulatedDeviceState.h"
#include "platform/capture/hotplug/IDeviceWatch.h"

namespace platform::capture {

// When simulated cameras are plugged in: one that appears only some time
// after the simulation was loaded, and one that comes back some time after
// it disappeared. While started it reports each change as the system's
// watch would, naming the device path as the node; its thread sleeps until
// the next change is due or the schedule changes.
// Thread rule: Start and Stop on one thread; Unplugged on a camera's streaming
// thread; ApplyDue on any thread; the listener on the caller of Unplugged or
// ApplyDue, or on the "simulated plugs" thread.
// Lock rule: m_lock guards the schedule, the listener and the stop flag; no listener runs under it.
class CSimulatedPlugs : public IDeviceWatch {
public:
    using Clock = std::chrono::steady_clock;

    CSimulatedPlugs() = default;
    ~CSimulatedPlugs() override;
    CSimulatedPlugs(const CSimulatedPlugs&) = delete;
    CSimulatedPlugs& operator=(const CSimulatedPlugs&) = delete;

    // A device absent at first: plugged in at `due`.
    void PlugInAt(std::shared_ptr<SimulatedDeviceState> state, std::string path, Clock::time_point due);
    // The device has just gone (its state already says so): reported, and
    // plugged in again `backAfterMs` later when that is set.
    void Unplugged(std::shared_ptr<SimulatedDeviceState> state, const std::string& path,
                   std::optional<std::uint32_t> backAfterMs);
    // Plugs in every device whose time has come; a listing calls it first, so
    // it never shows a device late, even between a thread's wake-ups.
    void ApplyDue();

    bool Start(DeviceChangeListener listener, std::string* error) override;
    void Stop() override;

private:
    struct Pending {
        Clock::time_point due;
        std::shared_ptr<SimulatedDeviceState> state;
        std::string path;
    };
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Pending> m_pending;     // guarded by m_lock
    DeviceChangeListener m_listener;    // guarded by m_lock; set while started
    bool m_stop = false;                // guarded by m_lock
    std::thread m_thread;
};

}  // namespace platform::capture
