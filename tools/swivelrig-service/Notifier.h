#pragma once
// Delivers notifications to the clients' pipes, one connection each, in the
// order queued, on a thread of its own: a request that causes a notification
// is answered before the client's pipe thread is asked to take it.
//
// Thread rule: Queue from any thread. Lock rule: m_lock around the queue.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CommandLog.h"
#include "SwivelrigService.h"

namespace swivelrig {

inline constexpr std::uint32_t kNotifyTimeoutMs = 2000;

class Notifier {
public:
    explicit Notifier(CommandLog& log);
    ~Notifier();
    void Queue(std::vector<Notification> notifications);

private:
    void Run();
    void Deliver(const Notification& notification);

    CommandLog& m_log;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Notification> m_queue;  // m_lock
    bool m_stop = false;               // m_lock
    std::thread m_thread;
};

}  // namespace swivelrig
