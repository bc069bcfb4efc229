#include "remote/ThreadRoster.h"

#include <algorithm>

namespace remote {

int ThreadRoster::Start(std::size_t stackSize, Entry entry, void* argument) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_alive.reserve(m_alive.size() + 1);  // the thread must be listed once it runs
        pthread_t thread;
        error = pthread_create(&thread, &attributes, entry, argument);
        if (error == 0) m_alive.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    return error;
}

void ThreadRoster::Finished() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended.push_back(pthread_self());
}

void ThreadRoster::JoinEnded() {
    std::vector<pthread_t> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ended.swap(m_ended);
        std::erase_if(m_alive, [&](pthread_t alive) {
            return std::any_of(ended.begin(), ended.end(), [&](pthread_t e) { return pthread_equal(e, alive); });
        });
    }
    JoinEach(ended);
}

void ThreadRoster::JoinAll() {
    std::vector<pthread_t> alive;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        alive.swap(m_alive);
    }
    JoinEach(alive);
    // Each of them said Finished before it ended; none of that may be joined twice.
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended.clear();
}

std::size_t ThreadRoster::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_alive.size();
}

void ThreadRoster::JoinEach(const std::vector<pthread_t>& threads) {
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace remote
