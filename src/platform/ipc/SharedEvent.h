#pragma once
// A named event shared between processes: one 32-bit futex word in its own
// shared-memory object. Set on a signalled event changes nothing, so an
// auto-reset event releases exactly one wait per signal, however often it
// was set before the wait (a counting semaphore could not give that).
//
// Layout of the object (pinned by tests): SharedEventBlock below.
// Error model: factories return 0 or errno; EPROTO for an object that is no event.
// Thread rule: any thread, any process; Set, Reset and Wait may run concurrently.
// Lock rule: none; the futex word is changed atomically.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc/SharedMemory.h"
#include "platform/kernel/Clock.h"

namespace platform {

inline constexpr std::uint32_t kSharedEventMagic = 0x54564551;  // "QEVT" little-endian
inline constexpr std::uint32_t kSharedEventVersion = 1;

struct SharedEventBlock {
    std::uint32_t magic;        // kSharedEventMagic once the creator has set it up
    std::uint32_t version;      // kSharedEventVersion
    std::uint32_t manualReset;  // 1 manual, 0 auto
    std::uint32_t signalled;    // the futex word: 1 signalled, 0 not
};
static_assert(sizeof(SharedEventBlock) == 16);

class SharedEvent {
public:
    enum class ResetMode { Manual, Auto };

    static int Create(const std::string& windowsName, ResetMode mode, std::unique_ptr<SharedEvent>& out);
    static int Open(const std::string& windowsName, std::unique_ptr<SharedEvent>& out);

    void Set();
    void Reset();
    // True when the event was (or became) signalled within timeoutMs; an
    // auto-reset event is cleared by the wait that takes it.
    bool Wait(std::uint32_t timeoutMs);
    // The same until `deadline` on the program clock.
    bool WaitUntil(Clock::TimePoint deadline);

private:
    explicit SharedEvent(std::unique_ptr<SharedMemory> memory);
    std::atomic_ref<std::uint32_t> Word() const;
    std::unique_ptr<SharedMemory> m_memory;
    SharedEventBlock* m_block;
};

}  // namespace platform
