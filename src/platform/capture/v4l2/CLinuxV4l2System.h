#pragma once
#include "platform/capture/v4l2/IV4l2System.h"

namespace platform::capture::v4l2 {

// The kernel's V4L2 interface: nodes under /dev, their udev links under
// /dev/v4l, and the plain system calls.
// Thread rule: any thread. Lock rule: none (no state).
class CLinuxV4l2System : public IV4l2System {
public:
    // `devRoot` is where the nodes and the v4l folder are looked for.
    explicit CLinuxV4l2System(std::string devRoot = "/dev") : m_devRoot(std::move(devRoot)) {}

    std::vector<std::string> ListVideoNodes() override;
    std::vector<std::string> StableLinks(const std::string& node) override;
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(int fd, std::size_t length, long offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs) override;

private:
    const std::string m_devRoot;
};

}  // namespace platform::capture::v4l2
