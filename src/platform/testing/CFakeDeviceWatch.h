#pragma once
// A stand-in for the system's watch of capture devices: a test says when a
// node appears or goes away, and the report reaches the listener on the
// test's own thread, as the system's would on the watch's thread.
#include <mutex>
#include <string>

#include "platform/capture/hotplug/IDeviceWatch.h"

namespace platform::testing {

// Thread rule: any thread.
// Lock rule: m_lock guards the listener; it is not held while the listener runs (reports come from the
// test thread that also stops the watch, so none is under way when Stop returns).
class CFakeDeviceWatch : public capture::IDeviceWatch {
public:
    bool Start(capture::DeviceChangeListener listener, std::string* error) override;
    void Stop() override;

    // The next Start fails with this reason (empty: it succeeds).
    void RefuseStart(std::string reason);
    bool Running() const;
    int Starts() const;
    // Reports a change; false (and nothing reported) while the watch is stopped.
    bool Report(capture::DeviceChange::Kind kind, const std::string& node);

private:
    mutable std::mutex m_lock;
    capture::DeviceChangeListener m_listener;  // guarded by m_lock
    std::string m_refusal;                     // guarded by m_lock
    int m_starts = 0;                          // guarded by m_lock
};

}  // namespace platform::testing
