#pragma once
#include "platform/vcam/loopback/IV4l2System.h"

namespace platform::vcam {

// The kernel's V4L2 interface: nodes from /sys/class/video4linux, each call
// retried on EINTR, openers found through /proc/<pid>/fd.
// Thread rule: any thread.
// Lock rule: none (no state).
class V4l2System : public IV4l2System {
public:
    std::vector<V4l2Node> ListNodes() override;
    int Open(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    long Write(int fd, const void* data, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs, short* revents) override;
    void* Mmap(int fd, std::size_t length, long offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    void Close(int fd) override;
    // Counts the processes whose descriptors lead to the node's character
    // device (by device number, so links to it count too). Only processes
    // this user may inspect are seen, which are the ones whose use matters
    // to the user's own hint.
    int CountOtherOpeners(const std::string& path) override;
};

}  // namespace platform::vcam
