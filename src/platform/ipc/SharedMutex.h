#pragma once
// A named mutex shared between processes: a process-shared, robust,
// recursive pthread mutex in its own shared-memory object. When its owner
// ended without releasing it (a thread that exited, a process that was
// killed), the next Lock gets it as Abandoned, makes it consistent again and
// owns it, as a Windows wait on an abandoned mutex does.
//
// Layout of the object (pinned by tests): SharedMutexBlock below.
// Error model: factories return 0 or errno; EPROTO for an object that is no mutex.
// Thread rule: Lock and Unlock pair up on one thread; any process.
// Lock rule: it is the lock; nothing else is held around it here.
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc/SharedMemory.h"
#include "platform/kernel/Clock.h"

namespace platform {

inline constexpr std::uint32_t kSharedMutexMagic = 0x58544D51;  // "QMTX" little-endian
inline constexpr std::uint32_t kSharedMutexVersion = 1;

struct SharedMutexBlock {
    std::uint32_t magic;    // kSharedMutexMagic once the creator has set it up
    std::uint32_t version;  // kSharedMutexVersion
    pthread_mutex_t mutex;  // process-shared, robust, recursive
};
static_assert(sizeof(pthread_mutex_t) == 40 && sizeof(SharedMutexBlock) == 48);

class SharedMutex {
public:
    enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

    static int Create(const std::string& windowsName, std::unique_ptr<SharedMutex>& out);
    static int Open(const std::string& windowsName, std::unique_ptr<SharedMutex>& out);

    LockResult Lock(std::uint32_t timeoutMs);
    // The same until `deadline` on the program clock.
    LockResult LockUntil(Clock::TimePoint deadline);
    void Unlock();

private:
    explicit SharedMutex(std::unique_ptr<SharedMemory> memory);
    std::unique_ptr<SharedMemory> m_memory;
    SharedMutexBlock* m_block;
};

}  // namespace platform
