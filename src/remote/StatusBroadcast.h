#pragma once
// Tells the status event streams that the Dashboard published its status
// again (it does every 500 ms and after each zoom command), so that each can
// send what changed without asking again and again.
//
// Thread rule: any thread. Lock rule: m_lock guards the wakers and the flag;
// it is never held while a waker rings.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace remote {

class StatusBroadcast {
public:
    using Waker = std::function<void()>;
    class Watch;
    using WatchHandle = std::shared_ptr<Watch>;

    // Null once stopped. A ring may still be under way when Unwatch returns,
    // so a waker must stay safe to call after it.
    WatchHandle Watch(Waker wake);
    void Unwatch(const WatchHandle& watch);
    // Rings every waker.
    void Ring();
    // Rings every waker, which then sees Stopped; Watch is refused until Restart.
    void Stop();
    void Restart();
    bool Stopped() const;

private:
    mutable std::mutex m_lock;
    std::list<Waker> m_wakers;  // guarded by m_lock
    bool m_stopped = false;     // guarded by m_lock
};

// A watcher's place; opaque to its holder.
class StatusBroadcast::Watch {
public:
    explicit Watch(std::list<Waker>::iterator place) : m_place(place) {}

private:
    friend class StatusBroadcast;
    std::list<Waker>::iterator m_place;
    bool m_left = false;  // guarded by the broadcast's lock
};

// The broadcast that PublishRemoteStatus rings.
StatusBroadcast& ServerStatusBroadcast();

}  // namespace remote
