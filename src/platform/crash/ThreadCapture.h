#pragma once
// Stops the other threads of this process for the crash dump and reads their
// registers. A thread cannot read another's registers itself, so a forked
// helper process attaches to each of them with ptrace, copies their register
// sets into memory shared with us, and keeps them stopped until End, so their
// stacks stay as they were while the dump is written.
//
// Where ptrace is not allowed, the other threads are simply not captured
// (hasRegisters stays false) and the dump carries the crashing thread alone.
//
// Thread rule: used by the crash handler on the crashing thread only;
// async-signal-safe (mmap, pipe, _Fork, ptrace, waitpid).
#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>

namespace platform::crash {

class ThreadCapture {
public:
    static constexpr int kMaxThreads = 256;
    static constexpr int kStopLimitMs = 5000;  // the helper gets this long to stop every thread

    struct Captured {
        pid_t tid;
        bool hasRegisters;
        user_regs_struct regs;
        user_fpregs_struct fpregs;
    };

    // Lists the threads (/proc/self/task) and stops all but `crashingTid`.
    // Null only when no shared memory could be had.
    static ThreadCapture* Begin(pid_t crashingTid);
    // Lets the threads go on and releases the memory.
    void End();

    int count = 0;
    Captured threads[kMaxThreads];

private:
    pid_t m_helper = -1;
    int m_toHelper = -1;
};

// Lists the thread ids of this process into `tids`; returns how many.
int ListThreads(pid_t* tids, int capacity);

}  // namespace platform::crash
