/*
 * Runs the service side of a shared-memory command channel. Create makes the named objects and
 * then starts a worker that loops in Serve: wait for "Exec", copy the request out, call the
 * handler, write the reply over the request, signal "Done". The mutex functions stay out of that
 * loop and take "Free" on threads of their own, so a client can find it held or abandoned.
 */
#include "HostChannel.h"

#include <cstring>

#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"

namespace swivelrig {

std::unique_ptr<HostChannel> HostChannel::Create(const std::string& channelName, Handler handler, int* error) {
    std::unique_ptr<HostChannel> channel(new HostChannel(channelName, std::move(handler)));
    const ChannelNames names = ChannelObjectNames(channelName);
    *error = platform::SharedEvent::Create(names.exec, platform::SharedEvent::ResetMode::Auto, channel->m_exec);
    if (!*error) *error = platform::SharedEvent::Create(names.done, platform::SharedEvent::ResetMode::Auto, channel->m_done);
    if (!*error) *error = platform::SharedMutex::Create(names.free, channel->m_free);
    if (!*error) *error = platform::SharedMemory::Create(names.map, kMappingSize, channel->m_view);
    if (*error) return nullptr;  // the destructor removes what was made
    // Started last because Serve uses the objects without checking them. The raw pointer stays
    // valid: the object keeps its address when the unique_ptr moves, and the destructor joins the
    // worker.
    channel->m_worker = std::thread([raw = channel.get()] { raw->Serve(); });
    return channel;
}

HostChannel::~HostChannel() {
    // The flag goes up before the event, so the woken worker sees it and leaves instead of serving
    // a request.
    m_stop = true;
    if (m_exec) m_exec->Set();
    if (m_worker.joinable()) m_worker.join();
    ReleaseHeldMutex();
    const ChannelNames names = ChannelObjectNames(m_name);
    for (const std::string* name : {&names.exec, &names.done, &names.free, &names.map})
        platform::SharedMemory::Unlink(*name);
}

void HostChannel::Serve() {
    auto* view = static_cast<std::uint8_t*>(m_view->data());
    while (!m_stop) {
        if (!m_exec->Wait(kWorkerWaitMs) || m_stop) continue;
        std::uint32_t length = 0;
        // Little-endian whatever the host's byte order: bytes 2C 01 00 00 give 300.
        for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(view[kLengthOffset + i]) << (8 * i);
        // The text ends at the length field's count or its first zero, whichever comes first.
        const std::size_t bounded = std::min<std::size_t>(length, kMaxRequestLength);
        const std::size_t text = strnlen(reinterpret_cast<const char*>(view), bounded);
        const std::string request(reinterpret_cast<const char*>(view), text);
        const std::string reply = m_handler(request, length);
        // Clears the request first, so that a shorter reply is not followed by the request's tail.
        std::memset(view, 0, kTextAreaSize);
        std::memcpy(view, reply.data(), std::min(reply.size(), kMaxRequestLength));
        if (!withholdDone) m_done->Set();
    }
}

bool HostChannel::AbandonMutex() {
    bool taken = false;
    // Needs a thread of its own, because the mutex becomes abandoned only when its owning thread
    // ends, and the caller's thread lives on.
    std::thread([&] {
        const auto result = m_free->Lock(kTransactTimeoutMs);
        taken = result == platform::SharedMutex::LockResult::Acquired ||
                result == platform::SharedMutex::LockResult::Abandoned;
        // Ends while it owns the mutex: the robust mutex marks it abandoned.
    }).join();
    return taken;
}

bool HostChannel::HoldMutex() {
    std::unique_lock<std::mutex> guard(m_holdLock);
    if (m_holder.joinable()) return false;
    m_holdRelease = false;
    bool held = false, answered = false;
    m_holder = std::thread([this, &held, &answered] {
        const auto result = m_free->Lock(kTransactTimeoutMs);
        std::unique_lock<std::mutex> inner(m_holdLock);
        held = result == platform::SharedMutex::LockResult::Acquired ||
               result == platform::SharedMutex::LockResult::Abandoned;
        answered = true;
        m_holdChanged.notify_all();
        if (!held) return;
        // The captured locals are used only before this wait and under m_holdLock, so HoldMutex
        // may return while this thread goes on.
        m_holdChanged.wait(inner, [this] { return m_holdRelease; });
        m_free->Unlock();
    });
    m_holdChanged.wait(guard, [&] { return answered; });
    return held;
}

void HostChannel::ReleaseHeldMutex() {
    std::thread holder;
    {
        std::lock_guard<std::mutex> guard(m_holdLock);
        m_holdRelease = true;
        // Moved out so that the join runs without m_holdLock: the holder needs that lock to wake
        // from its wait, and joining under it would never end.
        holder = std::move(m_holder);
    }
    m_holdChanged.notify_all();
    if (holder.joinable()) holder.join();
}

}  // namespace swivelrig
