#pragma once
// A kernel with v4l2loopback devices, as far as the loopback output uses it:
// sysfs names, QUERYCAP, the output format, the frame interval, the usage
// event, whole-frame writes, streaming through mapped buffers, openers and
// removal. Tests add devices, change them while the feed runs and read back
// every frame written or queued.
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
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
    std::uint32_t maxBuffers = 2;          // REQBUFS grants no more (v4l2loopback's default max_buffers)
    std::map<unsigned long, int> failures;  // an ioctl request and the errno the device answers it with

    // What the device saw.
    int opens = 0;
    bool open = false;
    bool subscribed = false;
    v4l2_pix_format format{};
    v4l2_fract timePerFrame{};
    std::vector<std::vector<std::uint8_t>> frames;  // by write() and by QBUF, in order
    std::size_t framesQueued = 0;                     // of them, the ones that came by QBUF
    std::vector<std::uint32_t> queuedIndices;         // the buffer of each QBUF
    std::vector<v4l2_buffer> queuedBuffers;           // what each QBUF said
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers;  // the streaming buffers' memory
    std::deque<std::uint32_t> doneBuffers;  // queued, for DQBUF to hand back oldest first
    bool streaming = false;
    bool holdBuffers = false;  // DQBUF answers EAGAIN: every reader is behind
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
        if (const auto failure = device->failures.find(request); failure != device->failures.end())
            return -failure->second;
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
            case VIDIOC_REQBUFS: {
                auto* request = static_cast<v4l2_requestbuffers*>(argument);
                if (request->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || request->memory != V4L2_MEMORY_MMAP) return -EINVAL;
                if (device->streaming) return -EBUSY;
                request->count = std::min(request->count, device->maxBuffers);
                device->buffers.clear();
                device->doneBuffers.clear();
                for (std::uint32_t i = 0; i < request->count; ++i)
                    device->buffers.push_back(std::make_shared<std::vector<std::uint8_t>>(
                        PageAligned(device->format.sizeimage)));
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || buffer->index >= device->buffers.size())
                    return -EINVAL;
                buffer->length = static_cast<std::uint32_t>(device->buffers[buffer->index]->size());
                buffer->m.offset = buffer->index * kBufferOffsetStep;
                return 0;
            }
            case VIDIOC_STREAMON:
            case VIDIOC_STREAMOFF: {
                if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_OUTPUT || device->buffers.empty())
                    return -EINVAL;
                device->streaming = request == VIDIOC_STREAMON;
                if (!device->streaming) device->doneBuffers.clear();
                return 0;
            }
            case VIDIOC_QBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (!device->streaming || buffer->index >= device->buffers.size() ||
                    buffer->memory != V4L2_MEMORY_MMAP || buffer->bytesused > device->buffers[buffer->index]->size())
                    return -EINVAL;
                // One buffer queued twice without DQBUF between is the caller's fault.
                if (std::find(device->doneBuffers.begin(), device->doneBuffers.end(), buffer->index) !=
                    device->doneBuffers.end())
                    return -EINVAL;
                const auto& memory = *device->buffers[buffer->index];
                device->frames.emplace_back(memory.begin(), memory.begin() + buffer->bytesused);
                ++device->framesQueued;
                device->queuedIndices.push_back(buffer->index);
                device->queuedBuffers.push_back(*buffer);
                device->doneBuffers.push_back(buffer->index);
                return 0;
            }
            case VIDIOC_DQBUF: {
                if (!device->streaming) return -EINVAL;
                if (device->holdBuffers || device->doneBuffers.empty()) return -EAGAIN;
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                buffer->index = device->doneBuffers.front();
                device->doneBuffers.pop_front();
                return 0;
            }
            default: return -ENOTTY;
        }
    }
    void* Mmap(int fd, std::size_t length, long offset, int* error) override {
        std::lock_guard<std::mutex> guard(m_lock);
        FakeDevice* device = Find(fd);
        const std::size_t index = static_cast<std::size_t>(offset) / kBufferOffsetStep;
        if (!device || offset % kBufferOffsetStep != 0 || index >= device->buffers.size() ||
            length > device->buffers[index]->size()) {
            *error = device ? -EINVAL : -ENODEV;
            return nullptr;
        }
        // The mapping keeps the memory, as the kernel's does, when the device goes away.
        void* address = device->buffers[index]->data();
        m_mappings[address] = device->buffers[index];
        *error = 0;
        return address;
    }
    int Munmap(void* address, std::size_t) override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_mappings.erase(address) ? 0 : -EINVAL;
    }
    // Mappings not yet undone.
    std::size_t Mappings() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_mappings.size();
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
    static constexpr std::size_t kBufferOffsetStep = 1u << 24;
    static constexpr std::size_t kPageBytes = 4096;
    static std::size_t PageAligned(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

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
    std::map<void*, std::shared_ptr<std::vector<std::uint8_t>>> m_mappings;
    int m_nextFd = 100;
    int m_generation = 0;
};

}  // namespace loopbacktest
