#pragma once
// A kernel with v4l2loopback devices, as far as the loopback output uses it:
// sysfs names, QUERYCAP, the output format, the frame interval, the usage
// event, whole-frame writes, openers and removal. Tests add devices, change
// them while the feed runs and read back what was written.
#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcam/loopback/IV4l2System.h"
#include "platform/vcam/loopback/LoopbackOutput.h"

namespace loopbacktest {

using namespace platform::vcam;

struct FakeDevice {
    std::string path, name, card;
    std::uint32_t caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::uint32_t version = (0u << 16) | (12u << 8) | 7u;  // 0.12.7
    std::set<std::uint32_t> refusedFormats;                 // S_FMT answers EBUSY for these
    bool clampSize = false;                                 // S_FMT answers a size of its own (640x480)
    int otherOpeners = 0;
    int generation = 0;  // a device added again at the same path is another device

    // What the device saw.
    int opens = 0;
    bool open = false;
    bool subscribed = false;
    v4l2_pix_format format{};
    v4l2_fract timePerFrame{};
    std::vector<std::vector<std::uint8_t>> frames;
    std::deque<std::uint32_t> usageEvents;  // counts the module will send
};

// Thread rule: any thread; every call takes the lock.
// Lock rule: m_lock guards everything.
class FakeV4l2System : public IV4l2System {
public:
    // Adds a loopback device; its card equals its name unless a test changes it.
    FakeDevice& Add(const std::string& path, const std::string& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        FakeDevice& device = m_devices[path];
        device = FakeDevice{};
        device.generation = ++m_generation;
        device.path = path;
        device.name = name;
        device.card = name;
        return device;
    }
    // The module went away: the node disappears and every call on it fails with ENODEV.
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.erase(path);
    }
    template <typename Edit>
    void Change(const std::string& path, Edit change) {
        std::lock_guard<std::mutex> guard(m_lock);
        change(m_devices.at(path));
    }
    // A copy of the device's state (empty path once removed).
    FakeDevice Device(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_devices.find(path);
        return it == m_devices.end() ? FakeDevice{} : it->second;
    }
    std::size_t FrameCount(const std::string& path) { return Device(path).frames.size(); }

    std::vector<V4l2Node> ListNodes() override {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<V4l2Node> nodes;
        for (const auto& [path, device] : m_devices) nodes.push_back({path, device.name});
        nodes.push_back({"/dev/video0", "Integrated Camera"});  // never to be opened
        return nodes;
    }
    int Open(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_devices.find(path);
        if (it == m_devices.end()) return -ENOENT;
        if (it->second.open) return -EBUSY;  // one writer per device is all the feed may take
        it->second.open = true;
        ++it->second.opens;
        const int fd = m_nextFd++;
        m_fds[fd] = {path, it->second.generation};
        return fd;
    }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard<std::mutex> guard(m_lock);
        FakeDevice* device = Find(fd);
        if (!device) return -ENODEV;
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* cap = static_cast<v4l2_capability*>(argument);
                *cap = v4l2_capability{};
                std::strncpy(reinterpret_cast<char*>(cap->driver), "v4l2 loopback", sizeof cap->driver - 1);
                std::strncpy(reinterpret_cast<char*>(cap->card), device->card.c_str(), sizeof cap->card - 1);
                cap->version = device->version;
                cap->device_caps = device->caps;
                cap->capabilities = device->caps | V4L2_CAP_DEVICE_CAPS;
                return 0;
            }
            case VIDIOC_S_FMT: {
                auto* format = static_cast<v4l2_format*>(argument);
                if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return -EINVAL;
                if (device->refusedFormats.count(format->fmt.pix.pixelformat)) return -EBUSY;
                if (device->clampSize) {
                    format->fmt.pix.width = 640;
                    format->fmt.pix.height = 480;
                }
                device->format = format->fmt.pix;
                return 0;
            }
            case VIDIOC_S_PARM: {
                auto* parm = static_cast<v4l2_streamparm*>(argument);
                if (parm->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return -EINVAL;
                device->timePerFrame = parm->parm.output.timeperframe;
                return 0;
            }
            case VIDIOC_SUBSCRIBE_EVENT: {
                auto* subscription = static_cast<v4l2_event_subscription*>(argument);
                if (device->version < kFirstUsageEventVersion || subscription->type != kClientUsageEvent)
                    return -EINVAL;
                device->subscribed = true;
                return 0;
            }
            case VIDIOC_DQEVENT: {
                if (!device->subscribed || device->usageEvents.empty()) return -ENOENT;
                auto* event = static_cast<v4l2_event*>(argument);
                *event = v4l2_event{};
                event->type = kClientUsageEvent;
                const std::uint32_t count = device->usageEvents.front();
                device->usageEvents.pop_front();
                std::memcpy(event->u.data, &count, sizeof count);
                return 0;
            }
            default: return -ENOTTY;
        }
    }
    long Write(int fd, const void* data, std::size_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        FakeDevice* device = Find(fd);
        if (!device) return -ENODEV;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The module copies at most one buffer of the format's size.
        const std::size_t taken = std::min<std::size_t>(length, device->format.sizeimage);
        device->frames.emplace_back(bytes, bytes + taken);
        return static_cast<long>(taken);
    }
    int Poll(int fd, short events, int, short* revents) override {
        std::lock_guard<std::mutex> guard(m_lock);
        FakeDevice* device = Find(fd);
        if (!device) {
            *revents = POLLERR | POLLHUP;
            return 1;
        }
        *revents = (events & POLLPRI) && device->subscribed && !device->usageEvents.empty() ? POLLPRI : 0;
        return *revents ? 1 : 0;
    }
    void Close(int fd) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (FakeDevice* device = Find(fd)) {
            device->open = false;
            device->subscribed = false;
        }
        m_fds.erase(fd);
    }
    int CountOtherOpeners(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_devices.find(path);
        return it == m_devices.end() ? -ENOENT : it->second.otherOpeners;
    }
    // Descriptors handed out and not closed.
    std::size_t OpenDescriptors() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fds.size();
    }

private:
    FakeDevice* Find(int fd) {
        const auto it = m_fds.find(fd);
        if (it == m_fds.end()) return nullptr;
        const auto device = m_devices.find(it->second.first);
        if (device == m_devices.end() || device->second.generation != it->second.second) return nullptr;
        return &device->second;
    }

    std::mutex m_lock;
    std::map<std::string, FakeDevice> m_devices;
    std::map<int, std::pair<std::string, int>> m_fds;  // path and generation
    int m_nextFd = 100;
    int m_generation = 0;
};

}  // namespace loopbacktest
