#include "platform/service/ServiceState.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/ipc/IpcNames.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr unsigned kPrivateFolderMode = 0700;
constexpr int kStartTimeField = 22;  // of /proc/<pid>/stat

std::string ServicesFolder() {
    const std::string runtime = RuntimeFolder();
    return runtime.empty() ? std::string() : runtime + "/" + kServicesFolderName;
}

// Accepts the key only at the start of the text or after '&', so it cannot match the tail of a
// longer key. In "state=4&pid=812&start=9931" the key "pid" gives 812, as parsing ends at the next
// '&'. On failure *value stays untouched.
bool ReadNumber(const std::string& text, const std::string& key, std::uint64_t* value) {
    const std::string pattern = key + "=";
    std::size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '&') break;
        ++at;
    }
    if (at == std::string::npos) return false;
    const char* start = text.c_str() + at + pattern.size();
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success.
    errno = 0;
    const unsigned long long parsed = std::strtoull(start, &end, 10);
    if (end == start || errno != 0) return false;
    *value = parsed;
    return true;
}

}  // namespace

std::string ServiceStatePath(const std::string& serviceName) {
    const std::string folder = ServicesFolder();
    return folder.empty() ? std::string() : folder + "/" + EncodeWindowsName(serviceName) + kServiceStateSuffix;
}

std::uint64_t ProcessStartTime(int pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold blanks and parentheses: count from the last ")".
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(all.substr(close + 1));
    std::string field;
    // The first field after the ")" is number 3, the process state, so counting starts there.
    for (int index = 3; index <= kStartTimeField && fields >> field; ++index) {
        // A zombie has ended; only its parent has not collected it yet.
        if (index == 3 && (field == "Z" || field == "X")) return 0;
        if (index == kStartTimeField) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

int PublishServiceState(const std::string& serviceName, std::uint32_t state) {
    const std::string folder = ServicesFolder();
    if (folder.empty() || !MakeFolders(folder, kPrivateFolderMode)) return EACCES;
    const std::string path = ServiceStatePath(serviceName);
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const std::string line = "state=" + std::to_string(state) + "&pid=" + std::to_string(getpid()) +
                             "&start=" + std::to_string(ProcessStartTime(getpid())) + "\n";
    auto fd = sys::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!fd) {
        TraceSysFailure("service", fd.failure());
        return fd.error();
    }
    sys::Result<void> published = sys::WriteAll(fd->get(), line.data(), line.size(), temporary);
    fd->reset();
    if (published) published = sys::Rename(temporary.c_str(), path.c_str());
    if (!published) {
        DebugTracef("service: publishing %s failed: %s\n", path.c_str(), published.failure().Text().c_str());
        (void)sys::Unlink(temporary.c_str());
        return published.error();
    }
    return 0;
}

std::uint32_t QueryServiceState(const std::string& serviceName) { return QueryServiceInstance(serviceName).state; }

ServiceInstance QueryServiceInstance(const std::string& serviceName) {
    ServiceInstance instance;
    const auto fail = [&instance](std::uint32_t state) {
        instance.state = state;
        return instance;
    };
    const std::string folder = ServicesFolder();
    if (folder.empty()) return fail(kServiceManagerUnavailable);
    DIR* dir = opendir(folder.c_str());
    // A missing folder means that nothing has been published yet; any other error means that the
    // folder cannot be read.
    if (!dir) return fail(errno == ENOENT ? kServiceListEmpty : kServiceManagerUnavailable);
    bool any = false;
    const std::string suffix = kServiceStateSuffix;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            any = true;
    }
    closedir(dir);
    if (!any) return fail(kServiceListEmpty);
    std::ifstream in(ServiceStatePath(serviceName));
    if (!in) return fail(kServiceNotFound);
    std::string text;
    std::getline(in, text);
    std::uint64_t state = 0, pid = 0, start = 0;
    if (!ReadNumber(text, "state", &state) || !ReadNumber(text, "pid", &pid)) return fail(SERVICE_STOPPED);
    // The start time is optional: without it start stays 0 and the comparison below is skipped.
    ReadNumber(text, "start", &start);
    if (state == SERVICE_STOPPED) return fail(SERVICE_STOPPED);
    const int processId = static_cast<int>(pid);
    // Signal 0 only tests for existence, and EPERM still proves that the process exists. Pids of 0
    // and below are kept out because kill would address process groups with them.
    const bool alive = processId > 0 && (kill(processId, 0) == 0 || errno == EPERM);
    const std::uint64_t now = alive ? ProcessStartTime(processId) : 0;
    // With start=5000 in the file and 9000 in /proc, the pid has passed to another process, so the
    // service reads as stopped. A zombie arrives here with now == 0.
    if (!alive || now == 0 || (start != 0 && now != start)) return fail(SERVICE_STOPPED);
    instance.state = static_cast<std::uint32_t>(state);
    instance.pid = processId;
    instance.start = now;
    return instance;
}

}  // namespace platform
