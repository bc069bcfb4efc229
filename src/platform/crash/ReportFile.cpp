#include "platform/crash/ReportFile.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>

#include "platform/crash/SafeText.h"
#include "platform/sys/Sys.h"

namespace platform::crash {
namespace {
constexpr int kReportFileMode = 0600;  // a dump holds the process's memory: the user's eyes only
}

sys::Fd CreateReportFile(const char* folderWithSlash, const char* base, const char* extension,
                     char (&path)[kReportPathCapacity]) {
    path[0] = '\0';
    if (!folderWithSlash || !*folderWithSlash) return {};
    for (int number = 0; number < INT_MAX; ++number) {
        const std::size_t n = SafeFormat(path, sizeof path, "%s%s_%d.%s", folderWithSlash, base, number, extension);
        if (n + 1 >= sizeof path) break;  // cut: not the name we meant
        auto fd = sys::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_SYNC | O_CLOEXEC, kReportFileMode);
        if (fd) return std::move(fd).value();
        if (fd.error() != EEXIST) break;
    }
    path[0] = '\0';
    return {};
}

}  // namespace platform::crash
