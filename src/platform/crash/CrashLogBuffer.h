#pragma once
// The log output buffer of the crash report: one fixed block with a fill
// count, written to the log file whenever more than kFlushThreshold
// characters are pending, and once more at the end (Flush).
//
// Text bigger than the free room is written through in pieces, so every
// character reaches the file once and in order whatever the line lengths.
//
// Thread rule: one writer at a time; the crash handler owns the process-wide
// instance while it runs. Async-signal-safe.
#include <cstddef>

namespace platform::crash {

class CrashLogBuffer {
public:
    static constexpr std::size_t kCapacity = 8192;
    static constexpr std::size_t kFlushThreshold = 7168;

    // Starts a new log into `fd` (an open file), emptying the buffer.
    void Begin(int fd);

    void Append(const char* text, std::size_t length);
    void Append(const char* text);
    // Formats like SafeFormat (one piece of at most kLineLimit characters) and appends it.
    void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes what is pending; false when a write failed since Begin.
    bool Flush();

    std::size_t pending() const { return m_count; }

    static constexpr std::size_t kLineLimit = 1024;

private:
    void WriteOut();

    char m_text[kCapacity];
    std::size_t m_count = 0;
    int m_fd = -1;
    bool m_failed = false;
};

}  // namespace platform::crash
