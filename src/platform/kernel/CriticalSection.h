#pragma once
#include <mutex>

namespace platform {

// A re-entrant lock: the owning thread may take it again. Classes that the
// program derives from a critical section (a settings node is its own lock)
// derive from this one.
// Thread rule: Lock and Unlock pair up on the same thread.
class CriticalSection {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // BasicLockable, so std::lock_guard and std::unique_lock work on it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for the life of a scope.
class SingleLock {
public:
    explicit SingleLock(CriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~SingleLock() { m_section.Unlock(); }
    SingleLock(const SingleLock&) = delete;
    SingleLock& operator=(const SingleLock&) = delete;

private:
    CriticalSection& m_section;
};

}  // namespace platform
