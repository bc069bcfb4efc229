#pragma once
// What the system information log says about this machine and process.
//
// The facts that only the C library can give safely (user name, time zone,
// release name, processor count) are captured once by Capture, before any
// crash, into fixed fields; the memory figures change and are read at crash
// time from /proc by ReadMemory, which is async-signal-safe.
//
// Thread rule: Capture runs at start-up on one thread; afterwards the object
// is only read (the crash handler reads it from any thread).
#include <cstddef>
#include <cstdint>

namespace platform::crash {

constexpr std::size_t kFactPathCapacity = 4096;
constexpr std::size_t kFactTextCapacity = 256;
constexpr std::uint64_t kBytesPerMByte = 1048576;

// Bytes to megabytes, rounded up (1.5 MB is 2 MBytes).
constexpr std::uint64_t MBytesRoundedUp(std::uint64_t bytes) { return (bytes + kBytesPerMByte - 1) / kBytesPerMByte; }

struct MemoryFacts {
    int percentInUse = 0;
    std::uint64_t physicalTotal = 0, physicalFree = 0;    // bytes
    std::uint64_t pagingTotal = 0, pagingFree = 0;        // swap, bytes
    std::uint64_t addressSpaceTotal = 0, addressSpaceFree = 0;  // this process's user address space, bytes
};

struct SystemFacts {
    char programPath[kFactPathCapacity] = "Unknown";
    char userName[kFactTextCapacity] = "Unknown";
    char osName[kFactTextCapacity] = "Linux";       // PRETTY_NAME of os-release
    char kernelRelease[kFactTextCapacity] = "";
    char machine[kFactTextCapacity] = "";
    int kernelBuild = 0;       // the "#N" build count of the kernel's version text
    int processorCount = 0;
    int processorType = 0;     // the processor-type number of the machine (8664 for x86-64, 586 for x86)
    long utcOffsetSeconds = 0; // local time minus UTC when captured

    void Capture();
    // The operating-system line without its line end.
    std::size_t FormatSystemLine(char* out, std::size_t capacity) const;
};

// Reads /proc/meminfo and /proc/self/status; fields it cannot read stay 0.
void ReadMemory(MemoryFacts& memory);

}  // namespace platform::crash
