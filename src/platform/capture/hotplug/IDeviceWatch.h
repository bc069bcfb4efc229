#pragma once
// A watch on the machine's video capture nodes: it reports each node that
// appears or goes away, as the system announces it, on a thread of its own.
#include <functional>
#include <string>

namespace platform::capture {

struct DeviceChange {
    enum class Kind { Added, Removed };
    Kind kind = Kind::Added;
    std::string node;  // "/dev/video2"; empty when the source names none (a simulated camera)
};

using DeviceChangeListener = std::function<void(const DeviceChange&)>;

// Thread rule: Start and Stop on one thread; the listener runs on the watch's own thread.
// Lock rule: the implementation's own; the listener is never called with a lock of Start's caller held.
class IDeviceWatch {
public:
    virtual ~IDeviceWatch() = default;
    // Begins reporting to `listener`. False with the reason when the system
    // cannot be watched; the program then works on without hot-plug.
    virtual bool Start(DeviceChangeListener listener, std::string* error) = 0;
    // Ends the reports: once it returns, the listener is not called again.
    virtual void Stop() = 0;
};

}  // namespace platform::capture
