/*
 * Moves notifications from callers to one worker thread, which opens a connection for each, sends
 * the text and waits for a reply. Queue and Run meet at m_queue under m_lock. Deliver runs outside
 * that lock, so a slow client holds up later deliveries but not callers of Queue.
 */
#include "Notifier.h"

#include <cstring>

#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SeqPacketSocket.h"

namespace swivelrig {

// Run starts here and uses the lock, the condition and the queue at once, so m_thread must stay
// the last member declared.
Notifier::Notifier(CommandLog& log) : m_log(log), m_thread([this] { Run(); }) {}

Notifier::~Notifier() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void Notifier::Queue(std::vector<Notification> notifications) {
    if (notifications.empty()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& notification : notifications) m_queue.push_back(std::move(notification));
    }
    m_changed.notify_all();
}

void Notifier::Run() {
    for (;;) {
        Notification next;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_stop || !m_queue.empty(); });
            // Reached with an empty queue only after m_stop, so the destructor's join waits until
            // what was still queued has been tried.
            if (m_queue.empty()) return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Deliver(next);
    }
}

void Notifier::Deliver(const Notification& notification) {
    nlohmann::json entry = {{"kind", "notify"}, {"client", notification.client}, {"text", notification.text}};
    const std::string path = platform::PosixSocketPath(notification.pipeName);
    entry["path"] = path;
    std::unique_ptr<platform::SeqPacketSocket> socket;
    const int error = platform::SeqPacketSocket::Connect(path, socket);
    if (error) {
        entry["delivered"] = false;
        entry["error"] = error;
        m_log.Write(entry);
        return;
    }
    std::vector<char> buffer(kPipeBufferSize, 0);
    // Longer text is cut so that at least one zero byte ends it.
    std::memcpy(buffer.data(), notification.text.data(), std::min(notification.text.size(), kPipeBufferSize - 1));
    bool delivered = socket->Send(buffer.data(), buffer.size(), kNotifyTimeoutMs);
    std::vector<char> reply(kPipeBufferSize, 0);
    const ssize_t got = delivered ? socket->Receive(reply.data(), reply.size(), kNotifyTimeoutMs) : -1;
    delivered = delivered && got > 0;
    entry["delivered"] = delivered;
    if (got > 0) entry["reply"] = std::string(reply.data(), strnlen(reply.data(), kNotificationTextSize));
    m_log.Write(entry);
}

}  // namespace swivelrig
