/*
 * Freezes the process's other threads from a forked helper and collects their registers in a
 * shared mapping. Begin lists the threads, forks, names the helper as permitted tracer, sends a go
 * byte and waits for the ready byte. HelperMain attaches and copies, then blocks on its pipe. End
 * closes that pipe, which makes the helper detach and exit, and then unmaps the memory. Each
 * non-null result of Begin therefore needs one End.
 */
#include "platform/crash/ThreadCapture.h"

#include "platform/crash/CrashHandler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::crash {
namespace {

struct LinuxDirent64 {
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool ReadByte(int fd, char& byte) {
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

// Also true when the other end has closed, so a helper that dies does not cost the full wait.
// False means the limit ran out or poll failed.
bool WaitReadable(int fd, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, limitMs);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

// Runs in the forked helper: attach, read, report, hold, release.
[[noreturn]] void HelperMain(ThreadCapture& capture, pid_t crashingTid, int fromParent, int toParent) {
    CrashHandler::ResetToDefault();
    char go = 0;
    // Waits until the parent has named this process as tracer; attaching earlier could be refused.
    // A closed pipe means the parent is gone.
    if (!ReadByte(fromParent, go)) _exit(1);
    // Remembers which attaches worked, so that only those threads are detached at the end.
    bool attached[ThreadCapture::kMaxThreads] = {};
    for (int i = 0; i < capture.count; ++i) {
        ThreadCapture::Captured& t = capture.threads[i];
        if (t.tid == crashingTid) continue;  // its registers come from the signal
        if (ptrace(PTRACE_ATTACH, t.tid, nullptr, nullptr) != 0) continue;
        attached[i] = true;
        int status = 0;
        // PTRACE_ATTACH returns before the thread has stopped, and its registers can be read only
        // after the stop. __WALL is needed to wait for threads made by clone.
        while (waitpid(t.tid, &status, __WALL) < 0 && errno == EINTR) {
        }
        if (ptrace(PTRACE_GETREGS, t.tid, nullptr, &t.regs) == 0) {
            ptrace(PTRACE_GETFPREGS, t.tid, nullptr, &t.fpregs);
            t.hasRegisters = true;
        }
    }
    const char ready = 'r';
    while (write(toParent, &ready, 1) < 0 && errno == EINTR) {
    }
    char done = 0;
    ReadByte(fromParent, done);  // end of file: the dump is written, or the parent is gone
    for (int i = 0; i < capture.count; ++i) {
        if (attached[i]) ptrace(PTRACE_DETACH, capture.threads[i].tid, nullptr, nullptr);
    }
    _exit(0);
}

}  // namespace

int ListThreads(pid_t* tids, int capacity) {
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    int count = 0;
    // The kernel's records are read in place and begin with 64-bit fields, hence the alignment.
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buf + at);
            // Advances before the checks below, so their continue moves on to the next record.
            at += entry->length;
            pid_t tid = 0;
            const char* p = entry->name;
            // Skips "." and "..", the entries that are not thread ids.
            if (*p < '0' || *p > '9') continue;
            for (; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (count < capacity) tids[count++] = tid;
        }
    }
    close(dir);
    return count;
}

ThreadCapture* ThreadCapture::Begin(pid_t crashingTid) {
    void* memory = mmap(nullptr, sizeof(ThreadCapture), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* capture = static_cast<ThreadCapture*>(memory);  // zero-filled by the kernel
    // No constructor runs on the mapped memory, so the -1 defaults must be set by hand. A zero
    // m_toHelper would make End close descriptor 0.
    capture->m_helper = -1;
    capture->m_toHelper = -1;
    pid_t tids[kMaxThreads];
    capture->count = ListThreads(tids, kMaxThreads);
    for (int i = 0; i < capture->count; ++i) capture->threads[i].tid = tids[i];
    // With just the crashing thread there is nothing to stop; End still has to release the
    // mapping.
    if (capture->count <= 1) return capture;

    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0) return capture;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return capture;
    }
    // Unlike fork, _Fork runs no atfork handlers, which makes it usable in a signal handler.
    const pid_t helper = _Fork();
    if (helper == 0) {
        // If the helper kept this write end, it would not see end of file when the parent closes
        // its own.
        close(down[1]);
        close(up[0]);
        HelperMain(*capture, crashingTid, down[0], up[1]);
    }
    close(down[0]);
    // With the parent's copy closed, the helper's death shows up as a hangup on up[0].
    close(up[1]);
    if (helper < 0) {
        close(down[1]);
        close(up[0]);
        return capture;
    }
    capture->m_helper = helper;
    capture->m_toHelper = down[1];
    // Under Yama's ptrace scope a process must name the tracer it accepts.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    const char go = 'g';
    while (write(down[1], &go, 1) < 0 && errno == EINTR) {
    }
    char ready = 0;
    if (WaitReadable(up[0], kStopLimitMs)) ReadByte(up[0], ready);
    close(up[0]);
    return capture;
}

void ThreadCapture::End() {
    const pid_t helper = m_helper;
    int toHelper = m_toHelper;
    CloseFd(toHelper);  // end of file tells the helper to let the threads go
    if (helper > 0) {
        int status = 0;
        // Reaps the helper, which exits only after detaching, so the threads have been released by
        // the time End returns.
        while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The object lives in this mapping, so no member may be touched from here on.
    munmap(this, sizeof(ThreadCapture));
}

}  // namespace platform::crash
