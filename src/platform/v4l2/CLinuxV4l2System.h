#pragma once
#include <string>

#include "platform/v4l2/IV4l2System.h"

namespace platform::v4l2 {

// The kernel's V4L2 interface: nodes under /dev with their driver names from
// sysfs, their udev links under /dev/v4l, the system calls through
// platform/sys, and openers found through /proc/<pid>/fd.
// Thread rule: any thread. Lock rule: none (no state).
class CLinuxV4l2System : public IV4l2System {
public:
    // `devRoot` is where the nodes and the v4l folder are looked for,
    // `classRoot` where their names are (sysfs's video4linux class).
    explicit CLinuxV4l2System(std::string devRoot = "/dev", std::string classRoot = "/sys/class/video4linux")
        : m_devRoot(std::move(devRoot)), m_classRoot(std::move(classRoot)) {}

    std::vector<V4l2Node> ListNodes() override;
    std::vector<std::string> StableLinks(const std::string& node) override;
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    long Write(int fd, const void* data, std::size_t length) override;
    void* Mmap(int fd, std::size_t length, long offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs) override;
    // Counts the processes whose descriptors lead to the node's character
    // device (by device number, so links to it count too). Only processes
    // this user may inspect are seen, which are the ones whose use matters
    // to the user's own hint.
    int CountOtherOpeners(const std::string& path) override;

private:
    const std::string m_devRoot;
    const std::string m_classRoot;
};

}  // namespace platform::v4l2
