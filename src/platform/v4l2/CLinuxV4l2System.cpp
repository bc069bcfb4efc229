#include "platform/v4l2/CLinuxV4l2System.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/sys/Sys.h"

namespace platform::v4l2 {
namespace {

constexpr const char* kVideoPrefix = "video";
constexpr const char* kLinkFolders[] = {"v4l/by-id", "v4l/by-path"};
constexpr const char* kProcFolder = "/proc";
constexpr const char* kDeviceLabel = "video device";

bool AllDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

// "video12" -> 12; -1 for anything that is not the prefix and a number.
long NodeNumber(const std::string& name) {
    if (name.rfind(kVideoPrefix, 0) != 0) return -1;
    const std::string digits = name.substr(std::char_traits<char>::length(kVideoPrefix));
    return AllDigits(digits.c_str()) ? std::strtol(digits.c_str(), nullptr, 10) : -1;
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

}  // namespace

std::vector<V4l2Node> CLinuxV4l2System::ListNodes() {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_devRoot, ec)) {
        const long n = NodeNumber(entry.path().filename().string());
        if (n >= 0) found.emplace_back(n, entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<V4l2Node> nodes;
    for (const auto& [number, name] : found) {
        const std::string path = (std::filesystem::path(m_devRoot) / name).string();
        nodes.push_back({path, FirstLine(m_classRoot + "/" + name + "/name")});
    }
    return nodes;
}

std::vector<std::string> CLinuxV4l2System::StableLinks(const std::string& node) {
    std::vector<std::string> links;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(node, ec);
    if (ec) return links;
    for (const char* folder : kLinkFolders) {
        std::vector<std::string> here;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_devRoot) / folder, ec)) {
            std::error_code resolve;
            if (std::filesystem::weakly_canonical(entry.path(), resolve) == target && !resolve)
                here.push_back(entry.path().string());
        }
        std::sort(here.begin(), here.end());
        links.insert(links.end(), here.begin(), here.end());
    }
    return links;
}

int CLinuxV4l2System::Open(const std::string& path) {
    auto fd = sys::Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd ? fd->release() : -fd.error();
}

int CLinuxV4l2System::Close(int fd) { return -sys::Close(sys::Fd(fd), kDeviceLabel).error(); }

int CLinuxV4l2System::Ioctl(int fd, unsigned long request, void* argument) {
    const auto answer = sys::Ioctl(fd, request, argument, kDeviceLabel);
    return answer ? answer.value() : -answer.error();
}

long CLinuxV4l2System::Write(int fd, const void* data, std::size_t length) {
    const auto written = sys::Write(fd, data, length, kDeviceLabel);
    return written ? static_cast<long>(written.value()) : -written.error();
}

void* CLinuxV4l2System::Mmap(int fd, std::size_t length, long offset, int* error) {
    const auto address = sys::MapShared(fd, length, offset, kDeviceLabel);
    *error = -address.error();
    return address ? address.value() : nullptr;
}

int CLinuxV4l2System::Munmap(void* address, std::size_t length) { return -sys::Unmap(address, length).error(); }

int CLinuxV4l2System::Poll(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    const auto ready = sys::Poll(&entry, 1, timeoutMs);
    if (!ready) return -ready.error();
    return ready.value() == 0 ? 0 : entry.revents;
}

int CLinuxV4l2System::CountOtherOpeners(const std::string& path) {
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

namespace {
std::mutex g_systemLock;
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

void SetV4l2System(std::shared_ptr<IV4l2System> system) {
    std::lock_guard<std::mutex> guard(g_systemLock);
    Installed() = std::move(system);
}

}  // namespace platform::v4l2
