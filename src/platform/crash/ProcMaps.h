#pragma once
// Reads /proc/self/maps line by line into fixed buffers, for the crash
// handler (which may not allocate). Also used to copy any /proc file into a
// report file piece by piece.
//
// Thread rule: one object per user; async-signal-safe.
#include <cstddef>
#include <cstdint>

#include "platform/sys/Fd.h"

namespace platform::crash {

struct MapsEntry {
    std::uint64_t start = 0, end = 0, offset = 0, inode = 0;
    bool readable = false, writable = false, executable = false;
    const char* path = "";  // points into the reader's line; empty for anonymous memory
};

class ProcMaps {
public:
    static constexpr std::size_t kLineCapacity = 4096 + 256;

    // Opens the file; Next then returns entries in address order.
    bool Open(const char* file = "/proc/self/maps");
    bool Next(MapsEntry& entry);

private:
    bool ReadLine();

    sys::Fd m_fd;
    char m_chunk[4096];
    std::size_t m_chunkLength = 0, m_chunkPos = 0;
    char m_line[kLineCapacity];
};

// Parses one maps line; false when it is not one.
bool ParseMapsLine(char* line, MapsEntry& entry);

}  // namespace platform::crash
