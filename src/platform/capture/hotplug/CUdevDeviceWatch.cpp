#include "platform/capture/hotplug/CUdevDeviceWatch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/ThreadName.h"
#include "platform/sys/Sys.h"

namespace platform::capture {

namespace {

constexpr const char* kSubsystem = "video4linux";

}  // namespace

CUdevDeviceWatch::~CUdevDeviceWatch() { Stop(); }

bool CUdevDeviceWatch::Interpret(const char* action, const char* node, DeviceChange* change) {
    if (!action || !node || std::strncmp(node, kVideoNodePrefix, std::strlen(kVideoNodePrefix)) != 0) return false;
    if (std::strcmp(action, "add") == 0)
        change->kind = DeviceChange::Kind::Added;
    else if (std::strcmp(action, "remove") == 0)
        change->kind = DeviceChange::Kind::Removed;
    else
        return false;
    change->node = node;
    return true;
}

bool CUdevDeviceWatch::Start(DeviceChangeListener listener, std::string* error) {
    if (m_thread.joinable()) return true;
    m_udev = udev_new();
    if (!m_udev) {
        *error = "libudev cannot be used";
        return false;
    }
    const char* source = access(kUdevControlFile, F_OK) == 0 ? "udev" : "kernel";
    m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, kSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        *error = std::string("the ") + source + " device announcements cannot be received";
        Release();
        return false;
    }
    auto wake = sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!wake) {
        *error = wake.failure().Text();
        Release();
        return false;
    }
    m_wake = std::move(wake.value());
    m_stop = false;
    m_thread = std::thread([this, listener = std::move(listener)] { Run(listener); });
    return true;
}

void CUdevDeviceWatch::Run(DeviceChangeListener listener) {
    platform::NameThisThread("udev watch");
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    while (!m_stop) {
        auto ready = sys::Poll(fds, 2, -1);
        if (!ready) {
            DebugTracef("udev watch: %s; no more device announcements\n", ready.failure().Text().c_str());
            return;
        }
        if (fds[1].revents != 0) return;
        if (!(fds[0].revents & POLLIN)) continue;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (!device) continue;
        DeviceChange change;
        if (Interpret(udev_device_get_action(device), udev_device_get_devnode(device), &change)) listener(change);
        udev_device_unref(device);
    }
}

void CUdevDeviceWatch::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        const std::uint64_t one = 1;
        // A full counter already wakes the thread, so a failed write needs no answer.
        (void)sys::Write(m_wake.get(), &one, sizeof one, "udev watch wake-up");
        m_thread.join();
    }
    Release();
}

void CUdevDeviceWatch::Release() {
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
    m_wake.reset();
}

}  // namespace platform::capture
