#pragma once
// Every connection thread the web server starts, so that its stop joins each
// one before it returns: a thread still running when the process leaves main
// can crash in another library's per-thread clean-up (libcrypto's, here).
// Threads that have ended are joined as new ones start, so the roster stays
// as small as the number of threads alive.
//
// Thread rule: Start and JoinEnded from the listener, Finished from a roster
// thread as its last step, JoinAll from the stopping thread once nothing can
// keep a roster thread waiting any more.
// Lock rule: m_lock guards both lists; it is held across pthread_create, so a
// thread that ends at once is listed before it reports itself finished, and
// it is never held while joining or while another lock is taken.
#include <pthread.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace remote {

class ThreadRoster {
public:
    using Entry = void* (*)(void*);

    // Starts `entry(argument)` on a joinable thread with a stack of
    // `stackSize` bytes; 0, or the error of pthread_create (nothing started).
    int Start(std::size_t stackSize, Entry entry, void* argument);
    // The calling roster thread has nothing left to do: JoinEnded may join it.
    void Finished();
    // Joins the threads that have called Finished.
    void JoinEnded();
    // Joins every thread started and not yet joined; returns once all have ended.
    void JoinAll();
    // Threads started and not yet joined.
    std::size_t Count() const;

private:
    static void JoinEach(const std::vector<pthread_t>& threads);

    mutable std::mutex m_lock;
    std::vector<pthread_t> m_alive;  // guarded by m_lock; started, not yet joined
    std::vector<pthread_t> m_ended;  // guarded by m_lock; of m_alive, those that called Finished
};

}  // namespace remote
