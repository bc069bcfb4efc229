#pragma once
// Report files in the temporary folder, named "%s%s_%d.%s" from the folder
// (with its trailing "/"), a base name, a number and an extension. The
// numbers 0, 1, 2, ... are tried in turn and the file is created exclusively
// (O_EXCL), for writing, with write-through (O_SYNC); the first number that
// works is taken. Any failure other than an existing name ends the attempt.
//
// Thread rule: no shared state; async-signal-safe.
#include <cstddef>

#include "platform/sys/Fd.h"

namespace platform::crash {

// Longest path of a report file, terminator included.
constexpr std::size_t kReportPathCapacity = 4096;

// Returns the open descriptor and the path in `path`, or no descriptor (path empty).
sys::Fd CreateReportFile(const char* folderWithSlash, const char* base, const char* extension,
                     char (&path)[kReportPathCapacity]);

}  // namespace platform::crash
