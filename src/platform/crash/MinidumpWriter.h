#pragma once
// Writes a minidump of this process from inside the crash handler, with no
// allocation: the system and process records, every thread with its context
// and stack (the crashing thread's context from the signal, the others'
// through ThreadCapture), the loaded ELF images with their build ids, the
// stacks again as the memory list, the exception record (signal, si_code and
// fault address), and the Linux streams that readers use for the memory map
// and the process (maps, status, cpuinfo, auxv, cmdline).
//
// Thread rule: one call at a time, on the crashing thread; async-signal-safe.
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "platform/crash/SystemFacts.h"

namespace platform::crash {

struct CrashContext {
    int signal = 0;
    int code = 0;                   // si_code
    std::uint64_t faultAddress = 0; // si_addr
    pid_t tid = 0;                  // the crashing thread
    const ucontext_t* context = nullptr;
};

// The most stack bytes kept per thread, from just below its stack pointer up.
constexpr std::size_t kMaxStackBytes = 256 * 1024;
// Bytes below the stack pointer that a leaf function may use (the x86-64 red zone).
constexpr std::size_t kRedZoneBytes = 128;

// Writes the whole dump into `fd` (positioned anywhere; written with pwrite
// from offset 0). False when the file could not be written completely.
bool WriteMinidump(int fd, const CrashContext& crash, const SystemFacts& facts);

}  // namespace platform::crash
