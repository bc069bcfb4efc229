#include "platform/vcam/loopback/V4l2System.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "platform/sys/Sys.h"

namespace platform::vcam {
namespace {

constexpr const char* kSysfsVideoFolder = "/sys/class/video4linux";
constexpr const char* kProcFolder = "/proc";

// Empty text is refused too. The callers use this to pick process and descriptor numbers out of a
// folder listing, which also drops "." and "..".
bool AllDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

std::string FirstLine(const std::string& path) {
    // A file that cannot be opened or read leaves the line empty, so the caller gets a node with
    // an empty card name instead of an error.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether any descriptor of process `pid` is the character device `device`.
bool HoldsDevice(const std::string& pid, dev_t device) {
    const std::string folder = std::string(kProcFolder) + "/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds) return false;  // gone meanwhile, or not ours to inspect
    bool holds = false;
    while (const dirent* entry = readdir(fds)) {
        if (!AllDigits(entry->d_name)) continue;
        struct stat info {};
        // With flags 0 the link in the fd folder is followed, so the descriptor's target is
        // examined and not the link. st_rdev is the number of the device itself, which is the same
        // for any path that leads to it.
        if (fstatat(dirfd(fds), entry->d_name, &info, 0) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

std::mutex g_systemLock;
// Hands out a reference to the shared pointer itself, so the caller must hold g_systemLock for as
// long as it uses the reference.
std::shared_ptr<IV4l2System>& Installed() {
    static std::shared_ptr<IV4l2System> system;  // guarded by g_systemLock
    return system;
}

}  // namespace

std::vector<V4l2Node> V4l2System::ListNodes() {
    std::vector<V4l2Node> nodes;
    DIR* folder = opendir(kSysfsVideoFolder);
    if (!folder) return nodes;  // no V4L2 driver loaded at all
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // The search may match only at position 0: "video10" passes, "v4l-subdev0" and "." do not.
        if (name.rfind("video", 0) != 0) continue;
        nodes.push_back({"/dev/" + name, FirstLine(std::string(kSysfsVideoFolder) + "/" + name + "/name")});
    }
    closedir(folder);
    return nodes;
}

int V4l2System::Open(const std::string& path) {
    auto fd = sys::Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd ? fd->release() : -fd.error();
}

int V4l2System::Ioctl(int fd, unsigned long request, void* argument) {
    const auto answer = sys::Ioctl(fd, request, argument, "loopback device");
    return answer ? answer.value() : -answer.error();
}

long V4l2System::Write(int fd, const void* data, std::size_t length) {
    const auto written = sys::Write(fd, data, length, "loopback device");
    return written ? static_cast<long>(written.value()) : -written.error();
}

int V4l2System::Poll(int fd, short events, int timeoutMs, short* revents) {
    pollfd entry{fd, events, 0};
    const auto ready = sys::Poll(&entry, 1, timeoutMs);
    if (!ready) return -ready.error();
    *revents = entry.revents;
    return ready.value();
}

void* V4l2System::Mmap(int fd, std::size_t length, long offset, int* error) {
    const auto address = sys::MapShared(fd, length, offset, "loopback device");
    *error = -address.error();
    return address ? address.value() : nullptr;
}

int V4l2System::Munmap(void* address, std::size_t length) { return -sys::Unmap(address, length).error(); }

void V4l2System::Close(int fd) { sys::Fd(fd).reset(); }

int V4l2System::CountOtherOpeners(const std::string& path) {
    struct stat node {};
    if (const auto found = sys::Stat(path.c_str(), &node); !found) return -found.error();
    if (!S_ISCHR(node.st_mode)) return -ENOTTY;
    DIR* processes = opendir(kProcFolder);
    if (!processes) return -errno;
    const std::string self = std::to_string(getpid());
    int count = 0;
    while (const dirent* entry = readdir(processes)) {
        if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
        if (HoldsDevice(entry->d_name, node.st_rdev)) ++count;
    }
    closedir(processes);
    return count;
}

std::shared_ptr<IV4l2System> CurrentV4l2System() {
    std::lock_guard<std::mutex> guard(g_systemLock);
    if (!Installed()) Installed() = std::make_shared<V4l2System>();
    return Installed();
}

void SetV4l2System(std::shared_ptr<IV4l2System> system) {
    std::lock_guard<std::mutex> guard(g_systemLock);
    // Those who already hold the former system keep it alive through their own pointer. After a
    // null the next CurrentV4l2System creates a fresh V4l2System.
    Installed() = std::move(system);
}

}  // namespace platform::vcam
