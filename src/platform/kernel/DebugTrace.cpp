#include "platform/kernel/DebugTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

constexpr std::size_t kMaxTraceLine = 4096;

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void OutputDebugString(const std::string& text) {
    // Held while the sink runs, so a sink must not trace or replace the sink itself: this mutex is
    // not re-entrant.
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
        Sink()(text);
        return;
    }
    // Read once, at the first line that finds no sink; later changes to the environment have no
    // effect.
    static const bool enabled = std::getenv("VISTRELO_TRACE") != nullptr;
    if (enabled) std::fputs(text.c_str(), stderr);
}

void DebugTracef(const char* format, ...) {
    char line[kMaxTraceLine];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    OutputDebugString(line);
}

void TraceSysFailure(const char* layer, const sys::Error& error) {
    OutputDebugString(std::string(layer) + ": " + error.Text() + "\n");
}

bool TracedFailure(const char* layer, const sys::ResultBase& result) {
    if (result) return false;
    TraceSysFailure(layer, result.failure());
    return true;
}

void SetDebugTraceSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

}  // namespace platform
