#include "mount/ServiceChannel.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"

namespace swivelrig {
namespace {

// Writes the low byte first whatever the machine's byte order: 300 is stored as 44, 1, 0, 0.
void StoreLength(std::uint8_t* view, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) view[kLengthOffset + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace

bool ServiceChannel::Open(const std::string& channelName) {
    Close();
    const ChannelNames names = ChannelObjectNames(channelName);
    int error = platform::SharedEvent::Open(names.exec, m_exec);
    if (!error) error = platform::SharedEvent::Open(names.done, m_done);
    if (!error) error = platform::SharedMutex::Open(names.free, m_free);
    if (!error) error = platform::SharedMemory::Open(names.map, kMappingSize, m_view);
    if (error) {
        m_lastError = error;
        // Drops the objects opened before the failure, so no half-open channel is left behind.
        Close();
        return false;
    }
    m_open = true;
    return true;
}

void ServiceChannel::Close() {
    m_open = false;
    m_view.reset();
    m_exec.reset();
    m_done.reset();
    m_free.reset();
}

bool ServiceChannel::Transact(const CBuffer& request, CBuffer& reply, platform::Clock::TimePoint freeBy) {
    if (!m_open || !m_view || !m_exec || !m_free || !m_done) {
        m_lastError = EBADF;
        return false;
    }
    const auto lock = m_free->LockUntil(freeBy);
    if (lock != platform::SharedMutex::LockResult::Acquired && lock != platform::SharedMutex::LockResult::Abandoned) {
        m_lastError = lock == platform::SharedMutex::LockResult::TimedOut ? ETIMEDOUT : EIO;
        return false;
    }
    m_done->Reset();
    auto* view = static_cast<std::uint8_t*>(m_view->data());
    std::memset(view, 0, kTextAreaSize);
    StoreLength(view, 0);
    // The text area only ever holds what fits with its terminator.
    const std::int32_t length = request.GetLength();
    std::uint32_t copied = 0;
    if (length > 0 && static_cast<std::size_t>(length) <= kMaxRequestLength) {
        std::memcpy(view, request.GetData(), static_cast<std::size_t>(length));
        copied = static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(view), kTextAreaSize));
    }
    StoreLength(view, copied);
    // Fixed before the service can see the request, so that its answer (or
    // its silence) is measured from the moment the request was handed over.
    const platform::Clock::TimePoint doneBy =
        platform::ProgramClock().After(std::chrono::milliseconds(kTransactTimeoutMs));
    m_exec->Set();
    if (!m_done->WaitUntil(doneBy)) {
        m_free->Unlock();
        m_lastError = ETIMEDOUT;
        return false;
    }
    const std::size_t replyLength = strnlen(reinterpret_cast<const char*>(view), kTextAreaSize);
    reply.Reset();
    if (replyLength > 0) reply.Append(view, static_cast<std::int32_t>(replyLength));
    m_free->Unlock();
    return true;
}

}  // namespace swivelrig
