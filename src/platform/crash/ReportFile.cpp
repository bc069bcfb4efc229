/*
 * Creates a crash report file under a numbered name that is still free. Each candidate path is
 * built in the caller's array, and the exclusive open itself tests whether the name is taken, so
 * two crashing processes cannot end up sharing one file.
 */
#include "platform/crash/ReportFile.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>

#include "platform/crash/SafeText.h"

namespace platform::crash {
namespace {
constexpr int kReportFileMode = 0600;  // a dump holds the process's memory: the user's eyes only
}

int CreateReportFile(const char* folderWithSlash, const char* base, const char* extension,
                     char (&path)[kReportPathCapacity]) {
    path[0] = '\0';
    if (!folderWithSlash || !*folderWithSlash) return -1;
    for (int number = 0; number < INT_MAX; ++number) {
        const std::size_t n = SafeFormat(path, sizeof path, "%s%s_%d.%s", folderWithSlash, base, number, extension);
        if (n + 1 >= sizeof path) break;  // cut: not the name we meant
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_SYNC | O_CLOEXEC, kReportFileMode);
        if (fd >= 0) return fd;
        if (errno == EINTR) {
            // Cancels the loop's increment, so an interrupted open retries the same number.
            --number;
            continue;
        }
        if (errno != EEXIST) break;
    }
    path[0] = '\0';
    return -1;
}

}  // namespace platform::crash
