#pragma once
// Every V4L2 call of the loopback output goes through this one interface, so
// the feed is tested against the fake in tests/platform/vcam/loopback without
// a kernel module. Results follow the system calls' own convention turned
// into values: a count or 0 on success, -errno on failure (never -1 with a
// separate errno), so a fake can answer any error the kernel can.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::vcam {

// A video node as the system lists it: "/dev/video10" and the name the driver
// gave it (v4l2loopback names each device after its card label).
struct V4l2Node {
    std::string path;
    std::string name;
};

// Thread rule: any thread; calls on one descriptor are not serialised.
// Lock rule: none visible to the caller.
class IV4l2System {
public:
    virtual ~IV4l2System() = default;
    // The video nodes present now (sysfs), in no particular order.
    virtual std::vector<V4l2Node> ListNodes() = 0;
    // Opens a node for reading and writing, non-blocking (so that dequeuing
    // an event never waits); a descriptor, or -errno.
    virtual int Open(const std::string& path) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    // Bytes written, or -errno.
    virtual long Write(int fd, const void* data, std::size_t length) = 0;
    // Waits up to timeoutMs for `events`; 1 with *revents set, 0 on time-out, or -errno.
    virtual int Poll(int fd, short events, int timeoutMs, short* revents) = 0;
    // Maps `length` bytes of the device's buffer memory at `offset` (as
    // VIDIOC_QUERYBUF tells them) for reading and writing, shared with the
    // driver; the address, or null with *error set to -errno.
    virtual void* Mmap(int fd, std::size_t length, long offset, int* error) = 0;
    // 0, or -errno.
    virtual int Munmap(void* address, std::size_t length) = 0;
    virtual void Close(int fd) = 0;
    // How many processes other than this one hold the node open, or -errno.
    virtual int CountOtherOpeners(const std::string& path) = 0;
};

// The system that the virtual camera's filter uses: the real one unless a
// test installed another.
std::shared_ptr<IV4l2System> CurrentV4l2System();
// Replaces it for the whole process; null restores the real one.
void SetV4l2System(std::shared_ptr<IV4l2System> system);

}  // namespace platform::vcam
