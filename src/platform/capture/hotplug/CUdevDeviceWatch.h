#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "platform/capture/hotplug/IDeviceWatch.h"
#include "platform/sys/Fd.h"

struct udev;
struct udev_monitor;

namespace platform::capture {

// The file whose presence says that udevd runs: its announcements come after
// the node and its /dev/v4l links exist, so they are the ones to follow;
// without udevd (a bare virtual machine) the kernel's own are taken.
inline constexpr const char* kUdevControlFile = "/run/udev/control";
// The node names a video capture device can have ("/dev/video2"); radio,
// VBI and sub-device nodes share the subsystem and are left out.
inline constexpr const char* kVideoNodePrefix = "/dev/video";

// libudev's monitor of the video4linux subsystem. A thread waits on the
// monitor's socket and a wake-up counter together, so it sleeps until the
// system announces something or Stop asks it to end.
// Thread rule: Start and Stop on one thread; the listener on the "udev watch" thread.
// Lock rule: none; the thread owns the monitor once started, m_stop and the counter end it.
class CUdevDeviceWatch : public IDeviceWatch {
public:
    CUdevDeviceWatch() = default;
    ~CUdevDeviceWatch() override;
    CUdevDeviceWatch(const CUdevDeviceWatch&) = delete;
    CUdevDeviceWatch& operator=(const CUdevDeviceWatch&) = delete;

    bool Start(DeviceChangeListener listener, std::string* error) override;
    void Stop() override;

    // The change that an announcement of `action` on `node` means, if any.
    static bool Interpret(const char* action, const char* node, DeviceChange* change);

private:
    void Run(DeviceChangeListener listener);
    void Release();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    sys::Fd m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace platform::capture
