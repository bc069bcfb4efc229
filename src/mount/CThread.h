#pragma once
// A worker thread with a queue of numbered commands. Commands are handled in
// the order posted; the command event is a descriptor that is readable while
// commands wait, so the thread body can wait on it beside other descriptors.
//
// Thread rule: Start, Stop checks and PostCommand from any thread; the body
// runs on the worker. Lock rule: one process-wide critical section guards
// every queue and thread handle (QueueLock).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "mount/CThreadException.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/sys/Fd.h"

namespace ThreadATL {

enum ThreadState : std::uint32_t {
    kThreadStarted = 0,   // the thread exists, the body has not reported yet
    kThreadCreated = 1,   // after construction
    kThreadRunning = 2,
    kThreadPaused = 3,
    kThreadResuming = 4,
};

// Commands of the machinery.
enum ThreadCommand : int {
    kCommandCreate = 2,
    kCommandRun = 3,
    kCommandStop = 7,
    kCommandPipeSignalled = 9,
};

class CThread {
public:
    CThread();
    virtual ~CThread();  // slot 0; joins the worker
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the worker; throws CThreadException when it already runs or
    // when the command event could not be made.
    void Start();
    void PostCommand(int command);

    std::uint32_t GetState() const { return m_state.load(); }
    bool HasThread() const;
    bool HasEnded() const { return m_ended.load(); }

    // Checks every checkMs, at most `checks` times, whether the state is
    // `state` (or the worker ended); true when it is. Wakes early on a change.
    bool WaitForState(std::uint32_t state, std::uint32_t checkMs, int checks);
    // The same for the end of the worker.
    bool WaitForEnd(std::uint32_t checkMs, int checks);
    // Waits for the worker without limit and releases it.
    void Join();

protected:
    virtual void ThreadHandler() = 0;  // slot 1: the body
    virtual void OnThreadStart() {}    // hooks without effect here
    virtual void OnThreadEnd() {}

    void SetState(std::uint32_t state);
    // The next command, or false when none waits (the command event is then clear).
    bool TakeCommand(int* command);
    int CommandEventFd() const { return m_commandEvent.get(); }

private:
    static platform::CriticalSection& QueueLock();
    void Body();

    std::thread m_thread;          // QueueLock
    std::deque<int> m_commands;    // QueueLock
    platform::sys::Fd m_commandEvent;  // eventfd, readable while m_commands is not empty
    std::atomic<std::uint32_t> m_state{kThreadCreated};
    std::atomic<bool> m_ended{false};
    std::mutex m_changeLock;       // with m_changed: state and end changes
    std::condition_variable m_changed;
};

}  // namespace ThreadATL
