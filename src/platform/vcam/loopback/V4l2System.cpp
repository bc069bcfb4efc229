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

namespace platform::vcam {
namespace {

constexpr const char* kSysfsVideoFolder = "/sys/class/video4linux";
constexpr const char* kProcFolder = "/proc";

bool AllDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

std::string FirstLine(const std::string& path) {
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
        if (fstatat(dirfd(fds), entry->d_name, &info, 0) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

std::mutex g_systemLock;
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
        if (name.rfind("video", 0) != 0) continue;
        nodes.push_back({"/dev/" + name, FirstLine(std::string(kSysfsVideoFolder) + "/" + name + "/name")});
    }
    closedir(folder);
    return nodes;
}

int V4l2System::Open(const std::string& path) {
    int fd;
    do fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int V4l2System::Ioctl(int fd, unsigned long request, void* argument) {
    int rc;
    do rc = ioctl(fd, request, argument);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? -errno : rc;
}

long V4l2System::Write(int fd, const void* data, std::size_t length) {
    ssize_t rc;
    do rc = write(fd, data, length);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? -errno : static_cast<long>(rc);
}

int V4l2System::Poll(int fd, short events, int timeoutMs, short* revents) {
    pollfd entry{fd, events, 0};
    int rc;
    do rc = poll(&entry, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return -errno;
    *revents = entry.revents;
    return rc;
}

void* V4l2System::Mmap(int fd, std::size_t length, long offset, int* error) {
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (address == MAP_FAILED) {
        *error = -errno;
        return nullptr;
    }
    *error = 0;
    return address;
}

int V4l2System::Munmap(void* address, std::size_t length) { return munmap(address, length) == 0 ? 0 : -errno; }

void V4l2System::Close(int fd) { close(fd); }

int V4l2System::CountOtherOpeners(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) return -errno;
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
    Installed() = std::move(system);
}

}  // namespace platform::vcam
