#include "platform/crash/ProcMaps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/Sys.h"

namespace platform::crash {
namespace {

// Leaves p on the first character that is not a lower-case hex digit: "1f-" gives 31 and stops at
// the dash. False means there was no digit.
bool Hex(const char*& p, std::uint64_t& value) {
    value = 0;
    const char* begin = p;
    for (;; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else break;
        value = value * 16 + digit;
    }
    return p != begin;
}

void SkipSpaces(char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

}  // namespace

bool ParseMapsLine(char* line, MapsEntry& entry) {
    // start-end perms offset dev inode [path]
    const char* p = line;
    // Evaluation stops at the first mismatch, so p never moves past the terminating zero of a
    // short line.
    if (!Hex(p, entry.start) || *p++ != '-' || !Hex(p, entry.end) || *p++ != ' ') return false;
    if (!p[0] || !p[1] || !p[2] || !p[3]) return false;
    entry.readable = p[0] == 'r';
    entry.writable = p[1] == 'w';
    entry.executable = p[2] == 'x';
    p += 4;
    if (*p++ != ' ' || !Hex(p, entry.offset) || *p++ != ' ') return false;
    while (*p && *p != ' ') ++p;  // device
    char* q = const_cast<char*>(p);
    SkipSpaces(q);
    entry.inode = 0;
    while (*q >= '0' && *q <= '9') entry.inode = entry.inode * 10 + static_cast<std::uint64_t>(*q++ - '0');
    SkipSpaces(q);
    // Points into the caller's buffer, so the next line read overwrites it.
    entry.path = q;
    return true;
}

bool ProcMaps::Open(const char* file) {
    auto opened = sys::Open(file, O_RDONLY | O_CLOEXEC);
    m_fd = opened ? std::move(opened).value() : sys::Fd();
    m_chunkLength = m_chunkPos = 0;
    return m_fd.valid();
}

bool ProcMaps::ReadLine() {
    std::size_t n = 0;
    bool any = false;
    for (;;) {
        if (m_chunkPos == m_chunkLength) {
            const auto got = sys::Read(m_fd.get(), m_chunk, sizeof m_chunk, "maps");
            if (!got || got.value() == 0) break;
            m_chunkLength = got.value();
            m_chunkPos = 0;
        }
        any = true;
        const char c = m_chunk[m_chunkPos++];
        if (c == '\n') break;
        if (n + 1 < sizeof m_line) m_line[n++] = c;  // an overlong path is cut, the line still ends right
    }
    m_line[n] = '\0';
    return any;
}

bool ProcMaps::Next(MapsEntry& entry) {
    if (!m_fd) return false;
    while (ReadLine()) {
        if (ParseMapsLine(m_line, entry)) return true;
    }
    return false;
}

}  // namespace platform::crash
