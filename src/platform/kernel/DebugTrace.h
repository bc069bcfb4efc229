#pragma once
// The debug console. Diagnostic lines are not visible in normal use: they go
// to standard error only when VISTRELO_TRACE is set, and a test can capture
// them with SetDebugTraceSink.
#include <functional>
#include <string>

#include "platform/sys/Result.h"

namespace platform {

void OutputDebugString(const std::string& text);

// printf-style convenience; the text is cut at 4096 bytes.
void DebugTracef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<layer>: <call> <object> failed: <reason> (errno N)", the one form in which
// every layer traces a failed system call.
void TraceSysFailure(const char* layer, const sys::Error& error);

// True when `result` failed, which is then traced under `layer`.
bool TracedFailure(const char* layer, const sys::ResultBase& result);

// Replaces the sink for the whole process; an empty function restores stderr.
void SetDebugTraceSink(std::function<void(const std::string&)> sink);

}  // namespace platform
