#include "platform/ipc/SharedEvent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/sys/Sys.h"

namespace platform {

SharedEvent::SharedEvent(std::unique_ptr<SharedMemory> memory)
    : m_memory(std::move(memory)), m_block(static_cast<SharedEventBlock*>(m_memory->data())) {}

std::atomic_ref<std::uint32_t> SharedEvent::Word() const { return std::atomic_ref<std::uint32_t>(m_block->signalled); }

int SharedEvent::Create(const std::string& windowsName, ResetMode mode, std::unique_ptr<SharedEvent>& out) {
    out.reset();
    std::unique_ptr<SharedMemory> memory;
    if (const int error = SharedMemory::Create(windowsName, sizeof(SharedEventBlock), memory)) return error;
    auto* block = static_cast<SharedEventBlock*>(memory->data());
    block->version = kSharedEventVersion;
    block->manualReset = mode == ResetMode::Manual ? 1 : 0;
    block->signalled = 0;
    // The magic goes in last: an opener that sees it sees the rest.
    std::atomic_ref<std::uint32_t>(block->magic).store(kSharedEventMagic, std::memory_order_release);
    out.reset(new SharedEvent(std::move(memory)));
    return 0;
}

int SharedEvent::Open(const std::string& windowsName, std::unique_ptr<SharedEvent>& out) {
    out.reset();
    std::unique_ptr<SharedMemory> memory;
    if (const int error = SharedMemory::Open(windowsName, sizeof(SharedEventBlock), memory)) return error;
    auto* block = static_cast<SharedEventBlock*>(memory->data());
    // This acquire load pairs with the release store in Create, so the version is read only after
    // it was written.
    if (std::atomic_ref<std::uint32_t>(block->magic).load(std::memory_order_acquire) != kSharedEventMagic ||
        block->version != kSharedEventVersion)
        return EPROTO;
    out.reset(new SharedEvent(std::move(memory)));
    return 0;
}

void SharedEvent::Set() {
    // The store must precede the wake: a waiter about to sleep then finds 1 instead of 0 and stays
    // awake. A manual event frees everyone, while an auto event needs one waiter, as only one can
    // take the signal.
    Word().store(1, std::memory_order_release);
    sys::FutexWake(&m_block->signalled, m_block->manualReset ? INT_MAX : 1);
}

void SharedEvent::Reset() { Word().store(0, std::memory_order_release); }

bool SharedEvent::Wait(std::uint32_t timeoutMs) {
    return WaitUntil(ProgramClock().After(std::chrono::milliseconds(timeoutMs)));
}

bool SharedEvent::WaitUntil(Clock::TimePoint deadline) {
    const bool manual = m_block->manualReset != 0;
    return ProgramClock().RetryUntil(deadline, [&](Clock::SteadyLimit limit) {
        for (;;) {
            if (manual) {
                if (Word().load(std::memory_order_acquire) == 1) return true;
            } else {
                std::uint32_t expected = 1;
                if (Word().compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return true;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            const auto wait = static_cast<std::uint32_t>(std::min<long long>(left, INT_MAX));
            const auto woken = sys::FutexWait(&m_block->signalled, 0, wait);
            if (!woken && woken.error() != ETIMEDOUT) return false;
        }
    });
}

}  // namespace platform
