#pragma once
// Every call the V4L2 capture code makes to the kernel goes through this
// interface, so the capture code runs against CFakeV4l2System in the tests
// and against CLinuxV4l2System on a real machine.
//
// Error model: like the system calls they stand for, but errno is returned
// instead of set: Open gives a descriptor or -errno, Ioctl and Close give 0
// or -errno, Poll gives the returned events (0 on time-out) or -errno, Mmap
// gives null with *error set. EINTR is retried inside, never returned.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::capture::v4l2 {

// Thread rule: any thread; an implementation locks what it shares.
// Lock rule: the implementation's own; no call holds a lock of the caller.
class IV4l2System {
public:
    virtual ~IV4l2System() = default;

    // The device nodes whose names begin with "video", as full paths ("/dev/video0"), sorted by number.
    virtual std::vector<std::string> ListVideoNodes() = 0;
    // The persistent links that lead to `node` (from /dev/v4l/by-id, then /dev/v4l/by-path), each sorted.
    virtual std::vector<std::string> StableLinks(const std::string& node) = 0;

    virtual int Open(const std::string& path) = 0;  // read and write, non-blocking, close-on-exec
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(int fd, std::size_t length, long offset, int* error) = 0;
    virtual int Munmap(void* address, std::size_t length) = 0;
    virtual int Poll(int fd, short events, int timeoutMs) = 0;
};

// The system every V4L2 object of this process uses: the real one unless a
// test installed another. Set it before any device is bound.
std::shared_ptr<IV4l2System> V4l2System();
void SetV4l2System(std::shared_ptr<IV4l2System> system);

}  // namespace platform::capture::v4l2
