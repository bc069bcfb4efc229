#include "remote/StatusBroadcast.h"

#include <vector>

namespace remote {

StatusBroadcast::WatchHandle StatusBroadcast::Watch(Waker wake) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped) return nullptr;
    m_wakers.push_back(std::move(wake));
    return std::make_shared<class Watch>(std::prev(m_wakers.end()));
}

void StatusBroadcast::Unwatch(const WatchHandle& watch) {
    if (!watch) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (watch->m_left) return;
    watch->m_left = true;
    m_wakers.erase(watch->m_place);
}

void StatusBroadcast::Ring() {
    std::vector<Waker> wakers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        wakers.assign(m_wakers.begin(), m_wakers.end());
    }
    for (const Waker& wake : wakers) wake();
}

void StatusBroadcast::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
    }
    Ring();
}

void StatusBroadcast::Restart() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopped = false;
}

bool StatusBroadcast::Stopped() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

StatusBroadcast& ServerStatusBroadcast() {
    // Never destroyed: streams that outlive a stop may still unwatch at exit.
    static StatusBroadcast* broadcast = new StatusBroadcast;
    return *broadcast;
}

}  // namespace remote
