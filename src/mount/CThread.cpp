#include "mount/CThread.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <chrono>

#include "platform/kernel/Clock.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

namespace ThreadATL {

platform::CriticalSection& CThread::QueueLock() {
    static platform::CriticalSection lock;
    return lock;
}

CThread::CThread() {
    auto event = platform::sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!platform::TracedFailure("CThread", event)) m_commandEvent = std::move(event).value();
}

CThread::~CThread() { Join(); }

void CThread::Start() {
    platform::SingleLock guard(QueueLock());
    if (m_thread.joinable()) throw CThreadException(kAlreadyStarted);
    // Without it no command, not even the stop, could ever reach the loop.
    if (!m_commandEvent) throw CThreadException(kNoCommandEvent);
    m_ended = false;
    SetState(kThreadStarted);
    m_thread = std::thread([this] { Body(); });
}

void CThread::Body() {
    OnThreadStart();
    ThreadHandler();
    OnThreadEnd();
    {
        // Set under the lock so that a waiter cannot check it, miss the notification and then
        // sleep.
        std::lock_guard<std::mutex> guard(m_changeLock);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool CThread::HasThread() const {
    platform::SingleLock guard(QueueLock());
    return m_thread.joinable();
}

void CThread::PostCommand(int command) {
    platform::SingleLock guard(QueueLock());
    m_commands.push_back(command);
    const std::uint64_t one = 1;
    if (!m_commandEvent) return;
    // EAGAIN: the counter is full, and the loop is woken already.
    const auto written = platform::sys::Write(m_commandEvent.get(), &one, sizeof one, "command event");
    if (written.error() != EAGAIN) platform::TracedFailure("CThread", written);
}

bool CThread::TakeCommand(int* command) {
    platform::SingleLock guard(QueueLock());
    const bool got = !m_commands.empty();
    if (got) {
        *command = m_commands.front();
        m_commands.pop_front();
    }
    if (m_commands.empty() && m_commandEvent) {
        std::uint64_t drained = 0;
        (void)platform::sys::Read(m_commandEvent.get(), &drained, sizeof drained, "command event");
    }
    return got;
}

void CThread::SetState(std::uint32_t state) {
    {
        std::lock_guard<std::mutex> guard(m_changeLock);
        m_state = state;
    }
    m_changed.notify_all();
}

bool CThread::WaitForState(std::uint32_t state, std::uint32_t checkMs, int checks) {
    std::unique_lock<std::mutex> guard(m_changeLock);
    for (int i = 0; i < checks; ++i) {
        if (m_state == state) return true;
        if (m_ended) return false;
        platform::Clock& clock = platform::ProgramClock();
        clock.WaitOnce(guard, m_changed, clock.After(std::chrono::milliseconds(checkMs)));
    }
    return m_state == state && !m_ended;
}

bool CThread::WaitForEnd(std::uint32_t checkMs, int checks) {
    std::unique_lock<std::mutex> guard(m_changeLock);
    platform::Clock& clock = platform::ProgramClock();
    for (int i = 0; i < checks && !m_ended; ++i)
        clock.WaitOnce(guard, m_changed, clock.After(std::chrono::milliseconds(checkMs)));
    return m_ended;
}

void CThread::Join() {
    std::thread worker;
    {
        platform::SingleLock guard(QueueLock());
        // Moved out so that the join runs without the queue lock, which the worker needs in
        // TakeCommand; joining under it could deadlock.
        worker = std::move(m_thread);
    }
    if (worker.joinable()) worker.join();
}

}  // namespace ThreadATL
