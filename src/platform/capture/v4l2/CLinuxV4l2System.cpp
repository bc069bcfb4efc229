#include "platform/capture/v4l2/CLinuxV4l2System.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/sys/Sys.h"

namespace platform::capture::v4l2 {
namespace {

constexpr const char* kVideoPrefix = "video";
constexpr const char* kLinkFolders[] = {"v4l/by-id", "v4l/by-path"};

// "video12" -> 12; -1 for anything that is not the prefix and a number.
long NodeNumber(const std::string& name) {
    // The bare prefix is refused too: with no digits left, the digit check below would pass and
    // strtol would answer 0.
    if (name.rfind(kVideoPrefix, 0) != 0 || name.size() == std::char_traits<char>::length(kVideoPrefix)) return -1;
    const std::string digits = name.substr(std::char_traits<char>::length(kVideoPrefix));
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

// Sorts by node number, not by text, so video2 comes before video10. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> CLinuxV4l2System::ListVideoNodes() {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_devRoot, ec)) {
        const long n = NodeNumber(entry.path().filename().string());
        if (n >= 0) found.emplace_back(n, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& f : found) nodes.push_back(std::move(f.second));
    return nodes;
}

std::vector<std::string> CLinuxV4l2System::StableLinks(const std::string& node) {
    std::vector<std::string> links;
    std::error_code ec;
    // Both sides are resolved through their symlinks, so a link matches when it ends at the same
    // node.
    const std::filesystem::path target = std::filesystem::weakly_canonical(node, ec);
    if (ec) return links;
    for (const char* folder : kLinkFolders) {
        std::vector<std::string> here;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_devRoot) / folder, ec)) {
            std::error_code resolve;
            if (std::filesystem::weakly_canonical(entry.path(), resolve) == target && !resolve)
                here.push_back(entry.path().string());
        }
        // Directory order is unspecified. Sorting within each folder keeps the answer stable, with
        // by-id links ahead of by-path ones.
        std::sort(here.begin(), here.end());
        links.insert(links.end(), here.begin(), here.end());
    }
    return links;
}

int CLinuxV4l2System::Open(const std::string& path) {
    auto fd = sys::Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd ? fd->release() : -fd.error();
}

int CLinuxV4l2System::Close(int fd) { return -sys::Close(sys::Fd(fd), "video device").error(); }

int CLinuxV4l2System::Ioctl(int fd, unsigned long request, void* argument) {
    return -sys::Ioctl(fd, request, argument, "video device").error();
}

void* CLinuxV4l2System::Mmap(int fd, std::size_t length, long offset, int* error) {
    const auto address = sys::MapShared(fd, length, offset, "video device");
    *error = address.error();
    return address ? address.value() : nullptr;
}

int CLinuxV4l2System::Munmap(void* address, std::size_t length) { return -sys::Unmap(address, length).error(); }

int CLinuxV4l2System::Poll(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    const auto ready = sys::Poll(&p, 1, timeoutMs);
    if (!ready) return -ready.error();
    return ready.value() == 0 ? 0 : p.revents;
}

namespace {
std::mutex g_systemLock;
// A function-local static is built on first call, so use during static initialisation of other
// units does not meet an unconstructed pointer.
std::shared_ptr<IV4l2System>& Installed() {
    static std::shared_ptr<IV4l2System> system;  // guarded by g_systemLock
    return system;
}
}  // namespace

std::shared_ptr<IV4l2System> V4l2System() {
    std::lock_guard<std::mutex> guard(g_systemLock);
    if (!Installed()) Installed() = std::make_shared<CLinuxV4l2System>();
    return Installed();
}

// Passing null makes the next V4l2System call create a fresh Linux implementation. Holders of the
// earlier pointer keep that object alive.
void SetV4l2System(std::shared_ptr<IV4l2System> system) {
    std::lock_guard<std::mutex> guard(g_systemLock);
    Installed() = std::move(system);
}

}  // namespace platform::capture::v4l2
