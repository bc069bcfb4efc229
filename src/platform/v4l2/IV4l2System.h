#pragma once
// Every call that the V4L2 code makes to the kernel, for capture and for the
// loopback output alike, goes through this one interface, so that both run
// against the fake in platform/testing in the tests and against
// CLinuxV4l2System on a real machine.
//
// Error model: the system calls' own answers turned into values, never -1
// with a separate errno: Open gives a descriptor or -errno; Close, Ioctl and
// Munmap give 0 (an ioctl's own non-negative answer) or -errno; Write the
// bytes written or -errno; Poll the returned events (0 on time-out) or -errno;
// Mmap the address, or null with *error set to -errno. EINTR is retried
// inside, never returned.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::v4l2 {

// A video node as the system lists it: "/dev/video10" and the name its
// driver gave it (v4l2loopback names each device after its card label).
struct V4l2Node {
    std::string path;
    std::string name;
    bool operator==(const V4l2Node&) const = default;
};

// Thread rule: any thread; calls on one descriptor are not serialised.
// Lock rule: the implementation's own; no call holds a lock of the caller.
class IV4l2System {
public:
    virtual ~IV4l2System() = default;

    // The device nodes whose names begin with "video", sorted by number.
    virtual std::vector<V4l2Node> ListNodes() = 0;
    // The persistent links that lead to `node` (from /dev/v4l/by-id, then /dev/v4l/by-path), each sorted.
    virtual std::vector<std::string> StableLinks(const std::string& node) = 0;

    // Opens for reading and writing, non-blocking (so that dequeuing a buffer
    // or an event never waits), close-on-exec.
    virtual int Open(const std::string& path) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual long Write(int fd, const void* data, std::size_t length) = 0;
    // Maps `length` bytes of the device's buffer memory at `offset` (as
    // VIDIOC_QUERYBUF tells them) for reading and writing, shared with the driver.
    virtual void* Mmap(int fd, std::size_t length, long offset, int* error) = 0;
    virtual int Munmap(void* address, std::size_t length) = 0;
    // Waits up to timeoutMs for `events`.
    virtual int Poll(int fd, short events, int timeoutMs) = 0;
    // How many processes other than this one hold the node open, or -errno.
    virtual int CountOtherOpeners(const std::string& path) = 0;
};

// The system that every V4L2 object of this process uses, capture and
// loopback output alike: the real one unless a test installed another.
std::shared_ptr<IV4l2System> V4l2System();
// Replaces it for the whole process (set it before any device is opened); null restores the real one.
void SetV4l2System(std::shared_ptr<IV4l2System> system);

}  // namespace platform::v4l2
