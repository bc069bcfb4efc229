#include "platform/crash/CrashLogBuffer.h"

#include <cstdarg>

#include "platform/crash/SafeText.h"
#include "platform/sys/Sys.h"

namespace platform::crash {

void CrashLogBuffer::Begin(int fd) {
    m_fd = fd;
    m_count = 0;
    m_failed = false;
}

void CrashLogBuffer::WriteOut() {
    if (m_count > 0 && !sys::WriteAll(m_fd, m_text, m_count, "crash log")) m_failed = true;
    m_count = 0;
}

void CrashLogBuffer::Append(const char* text, std::size_t length) {
    while (length > 0) {
        std::size_t room = kCapacity - m_count;
        if (room == 0) {
            WriteOut();
            room = kCapacity;
        }
        const std::size_t n = length < room ? length : room;
        for (std::size_t i = 0; i < n; ++i) m_text[m_count + i] = text[i];
        m_count += n;
        text += n;
        length -= n;
        // With an empty buffer, 10000 characters become one write of 8192, and 1808 stay pending.
        if (m_count > kFlushThreshold) WriteOut();
    }
}

void CrashLogBuffer::Append(const char* text) { Append(text, SafeLength(text)); }

void CrashLogBuffer::Appendf(const char* format, ...) {
    char line[kLineLimit];
    va_list args;
    va_start(args, format);
    const std::size_t n = SafeFormatV(line, sizeof line, format, args);
    va_end(args);
    Append(line, n);
}

bool CrashLogBuffer::Flush() {
    WriteOut();
    return !m_failed;
}

}  // namespace platform::crash
