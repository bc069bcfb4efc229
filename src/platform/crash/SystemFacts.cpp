#include "platform/crash/SystemFacts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/crash/SafeText.h"
#include "platform/sys/Sys.h"

namespace platform::crash {
namespace {

// User address space of a process when no limit says otherwise: 47 bits less
// the guard page on x86-64 (4-level paging), 48 bits on arm64.
#if defined(__x86_64__)
constexpr std::uint64_t kUserAddressSpace = (std::uint64_t{1} << 47) - 4096;
constexpr int kProcessorType = 8664;
#elif defined(__aarch64__)
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 48;
constexpr int kProcessorType = 0;
#elif defined(__i386__)
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{3} << 30;
constexpr int kProcessorType = 586;
#else
// With a total of 0, ReadMemory reports 0 free bytes as well, because no limit or usage can be
// below it.
constexpr std::uint64_t kUserAddressSpace = 0;
constexpr int kProcessorType = 0;
#endif

constexpr std::size_t kProcFileCapacity = 8192;

// Reads the start of a /proc file into `buf`, terminated.
std::size_t ReadSmallFile(const char* file, char* buf, std::size_t capacity) {
    buf[0] = '\0';
    const auto fd = sys::Open(file, O_RDONLY | O_CLOEXEC);
    if (!fd || capacity == 0) return 0;
    // What was read before a failure counts, as far as it went.
    std::size_t n = 0;
    while (n + 1 < capacity) {
        const auto got = sys::Read(fd->get(), buf + n, capacity - 1 - n, file);
        if (!got || got.value() == 0) break;
        n += got.value();
    }
    buf[n] = '\0';
    return n;
}

// The number after "Name:" in a "Name:  123 kB" style file, in kB; 0 when absent.
std::uint64_t FieldKb(const char* text, const char* name) {
    // Names are compared at line starts only. Passing the colon as part of the name keeps a longer
    // field name with the same beginning from matching.
    for (const char* line = text; *line;) {
        if (SafeStartsWith(line, name)) {
            const char* p = line + SafeLength(name);
            while (*p == ' ' || *p == '\t') ++p;
            std::uint64_t value = 0;
            return SafeParseUnsigned(&p, &value) ? value : 0;
        }
        while (*line && *line != '\n') ++line;
        // Steps over the newline; at the end of the text it stays on the terminator, which ends
        // the loop.
        if (*line) ++line;
    }
    return 0;
}

std::string OsReleaseName() {
    // The second file is tried when the first cannot be opened or has no such line.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string value = line.substr(12);
            // Strips one matching pair of quotes. The size check keeps a lone quote character from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Linux";
}

}  // namespace

// Text fields get a fallback first or keep their default, so a failing call still leaves a
// terminated string. Longer values are cut to the field by SafeCopy.
void SystemFacts::Capture() {
    char exe[kFactPathCapacity];
    // readlink does not terminate its result, so one byte is held back for the terminator written
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    SafeCopy(programPath, sizeof programPath, "Unknown");
    if (n > 0) {
        exe[n] = '\0';
        SafeCopy(programPath, sizeof programPath, exe);
    }

    SafeCopy(userName, sizeof userName, "Unknown");
    char pwBuffer[4096];
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, pwBuffer, sizeof pwBuffer, &found) == 0 && found && found->pw_name)
        SafeCopy(userName, sizeof userName, found->pw_name);

    SafeCopy(osName, sizeof osName, OsReleaseName().c_str());
    utsname uts{};
    if (uname(&uts) == 0) {
        SafeCopy(kernelRelease, sizeof kernelRelease, uts.release);
        SafeCopy(machine, sizeof machine, uts.machine);
        const char* hash = std::strchr(uts.version, '#');
        std::uint64_t build = 0;
        // The comma expression moves past the '#' before parsing, so "#7 SMP" gives 7. Without a
        // number, kernelBuild keeps its value.
        if (hash && (++hash, SafeParseUnsigned(&hash, &build))) kernelBuild = static_cast<int>(build);
    }
    // sysconf returns -1 when it cannot tell, which is recorded as 0.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    processorCount = online > 0 ? static_cast<int>(online) : 0;
    processorType = kProcessorType;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) utcOffsetSeconds = local.tm_gmtoff;
}

std::size_t SystemFacts::FormatSystemLine(char* out, std::size_t capacity) const {
    // Product, edition (the kernel and machine) and build: "%s (Build %d)" at the end.
    char product[kFactTextCapacity * 3];
    SafeFormat(product, sizeof product, "%s, Linux %s %s", osName, kernelRelease, machine);
    // With osName "Linux", release "6.1.0", machine "x86_64" and build 7 the line is "Linux, Linux
    // 6.1.0 x86_64 (Build 7)".
    return SafeFormat(out, capacity, "%s (Build %d)", product, kernelBuild);
}

void ReadMemory(MemoryFacts& memory) {
    char text[kProcFileCapacity];
    ReadSmallFile("/proc/meminfo", text, sizeof text);
    const std::uint64_t total = FieldKb(text, "MemTotal:") * 1024;
    std::uint64_t available = FieldKb(text, "MemAvailable:") * 1024;
    // Old kernels have no MemAvailable line, for which FieldKb returns 0; MemFree then stands in.
    if (available == 0) available = FieldKb(text, "MemFree:") * 1024;
    memory.physicalTotal = total;
    memory.physicalFree = available;
    // Rounds down: a total of 1000 with 250 available gives 75. The check avoids a division by
    // zero when meminfo could not be read.
    memory.percentInUse = total > 0 ? static_cast<int>((total - available) * 100 / total) : 0;
    memory.pagingTotal = FieldKb(text, "SwapTotal:") * 1024;
    memory.pagingFree = FieldKb(text, "SwapFree:") * 1024;

    rlimit limit{};
    std::uint64_t space = kUserAddressSpace;
    // The soft limit can only lower the figure, not raise it above what the architecture offers.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < space)
        space = limit.rlim_cur;
    // Reuses the same buffer, so every meminfo field must have been taken out before this call.
    ReadSmallFile("/proc/self/status", text, sizeof text);
    const std::uint64_t used = FieldKb(text, "VmSize:") * 1024;
    memory.addressSpaceTotal = space;
    // Both values are unsigned; the comparison prevents a wrap to a huge free size.
    memory.addressSpaceFree = space > used ? space - used : 0;
}

}  // namespace platform::crash
