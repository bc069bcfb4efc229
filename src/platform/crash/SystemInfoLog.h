#pragma once
// The text of the system information log: the header lines about the crash,
// the machine and its memory, and the list of loaded images, each line ended
// by "\r\n", all through the fixed log buffer.
//
// Thread rule: no shared state besides the buffer passed in; async-signal-safe.
#include <cstddef>
#include <cstdint>

#include "platform/crash/CrashLogBuffer.h"
#include "platform/crash/SystemFacts.h"

namespace platform::crash {

// "month/day/year hh:mm:ss" in local time, seconds in steps of two (the
// resolution of the time stamps this layout was made for).
std::size_t FormatLogTime(char* out, std::size_t capacity, std::int64_t secondsSince1970, long utcOffsetSeconds);

// Lines 1 to 5 of the log: time, program and user, system, processors, memory.
void WriteSystemInfo(CrashLogBuffer& log, const SystemFacts& facts, const MemoryFacts& memory,
                     std::int64_t nowSeconds);

// The module list; returns the number of modules written.
int WriteModuleList(CrashLogBuffer& log, long utcOffsetSeconds);

}  // namespace platform::crash
