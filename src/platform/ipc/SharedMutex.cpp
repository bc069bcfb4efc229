#include "platform/ipc/SharedMutex.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/kernel/DebugTrace.h"

namespace platform {

SharedMutex::SharedMutex(std::unique_ptr<SharedMemory> memory)
    : m_memory(std::move(memory)), m_block(static_cast<SharedMutexBlock*>(m_memory->data())) {}

int SharedMutex::Create(const std::string& windowsName, std::unique_ptr<SharedMutex>& out) {
    out.reset();
    std::unique_ptr<SharedMemory> memory;
    if (const int error = SharedMemory::Create(windowsName, sizeof(SharedMutexBlock), memory)) return error;
    auto* block = static_cast<SharedMutexBlock*>(memory->data());
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // With the default, process-private, using the mutex from another process would be undefined.
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // Without this, a mutex whose owner died would stay locked and later waits could only time
    // out.
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    // The owner may lock again without blocking itself; two Locks then need two Unlocks.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int error = pthread_mutex_init(&block->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) {
        DebugTracef("ipc: pthread_mutex_init %s failed: %d\n", memory->posixName().c_str(), error);
        // Drops the name of the half-made object; memory unmaps it on return.
        SharedMemory::Unlink(windowsName);
        return error;
    }
    block->version = kSharedMutexVersion;
    // The release store comes after the mutex and version are ready, and the acquire load in Open
    // pairs with it.
    __atomic_store_n(&block->magic, kSharedMutexMagic, __ATOMIC_RELEASE);
    out.reset(new SharedMutex(std::move(memory)));
    return 0;
}

int SharedMutex::Open(const std::string& windowsName, std::unique_ptr<SharedMutex>& out) {
    out.reset();
    std::unique_ptr<SharedMemory> memory;
    if (const int error = SharedMemory::Open(windowsName, sizeof(SharedMutexBlock), memory)) return error;
    auto* block = static_cast<SharedMutexBlock*>(memory->data());
    if (__atomic_load_n(&block->magic, __ATOMIC_ACQUIRE) != kSharedMutexMagic || block->version != kSharedMutexVersion)
        return EPROTO;
    out.reset(new SharedMutex(std::move(memory)));
    return 0;
}

SharedMutex::LockResult SharedMutex::Lock(std::uint32_t timeoutMs) {
    return LockUntil(ProgramClock().After(std::chrono::milliseconds(timeoutMs)));
}

SharedMutex::LockResult SharedMutex::LockUntil(Clock::TimePoint deadline) {
    int result = ETIMEDOUT;
    ProgramClock().RetryUntil(deadline, [&](Clock::SteadyLimit limit) {
        // The steady clock is CLOCK_MONOTONIC.
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(limit.time_since_epoch()).count();
        timespec until{};
        until.tv_sec = static_cast<time_t>(since / 1000000000);
        until.tv_nsec = static_cast<long>(since % 1000000000);
        // pthread_mutex_clocklock does not return EINTR; it resumes by itself.
        result = pthread_mutex_clocklock(&m_block->mutex, CLOCK_MONOTONIC, &until);
        return result != ETIMEDOUT;
    });
    switch (result) {
    case 0: return LockResult::Acquired;
    case EOWNERDEAD:
        pthread_mutex_consistent(&m_block->mutex);
        DebugTracef("ipc: %s was abandoned by its owner; taken over\n", m_memory->posixName().c_str());
        return LockResult::Abandoned;
    case ETIMEDOUT: return LockResult::TimedOut;
    default:
        DebugTracef("ipc: lock %s failed: %d\n", m_memory->posixName().c_str(), result);
        return LockResult::Failed;
    }
}

void SharedMutex::Unlock() { pthread_mutex_unlock(&m_block->mutex); }

}  // namespace platform
