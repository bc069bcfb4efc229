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

#include "platform/sys/Sys.h"

namespace platform::crash {
namespace {

struct LinuxDirent64 {
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

constexpr const char* kHelperPipe = "capture helper pipe";

bool ReadByte(int fd, char& byte) {
    const auto n = sys::Read(fd, &byte, 1, kHelperPipe);
    return n && n.value() == 1;
}

bool WaitReadable(int fd, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    const auto n = sys::Poll(&p, 1, limitMs);
    return n && n.value() == 1;
}

// Runs in the forked helper: attach, read, report, hold, release.
[[noreturn]] void HelperMain(ThreadCapture& capture, pid_t crashingTid, int fromParent, int toParent) {
    CrashHandler::ResetToDefault();
    char go = 0;
    if (!ReadByte(fromParent, go)) _exit(1);
    bool attached[ThreadCapture::kMaxThreads] = {};
    for (int i = 0; i < capture.count; ++i) {
        ThreadCapture::Captured& t = capture.threads[i];
        if (t.tid == crashingTid) continue;  // its registers come from the signal
        if (ptrace(PTRACE_ATTACH, t.tid, nullptr, nullptr) != 0) continue;
        attached[i] = true;
        int status = 0;
        (void)sys::Waitpid(t.tid, &status, __WALL);
        if (ptrace(PTRACE_GETREGS, t.tid, nullptr, &t.regs) == 0) {
            ptrace(PTRACE_GETFPREGS, t.tid, nullptr, &t.fpregs);
            t.hasRegisters = true;
        }
    }
    const char ready = 'r';
    (void)sys::Write(toParent, &ready, 1, kHelperPipe);
    char done = 0;
    ReadByte(fromParent, done);  // end of file: the dump is written, or the parent is gone
    for (int i = 0; i < capture.count; ++i) {
        if (attached[i]) ptrace(PTRACE_DETACH, capture.threads[i].tid, nullptr, nullptr);
    }
    _exit(0);
}

}  // namespace

int ListThreads(pid_t* tids, int capacity) {
    const auto opened = sys::Open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened) return 0;
    const int dir = opened->get();
    int count = 0;
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buf + at);
            at += entry->length;
            pid_t tid = 0;
            const char* p = entry->name;
            if (*p < '0' || *p > '9') continue;
            for (; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (count < capacity) tids[count++] = tid;
        }
    }
    return count;
}

ThreadCapture* ThreadCapture::Begin(pid_t crashingTid) {
    void* memory = mmap(nullptr, sizeof(ThreadCapture), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* capture = static_cast<ThreadCapture*>(memory);  // zero-filled by the kernel
    capture->m_helper = -1;
    capture->m_toHelper = -1;
    pid_t tids[kMaxThreads];
    capture->count = ListThreads(tids, kMaxThreads);
    for (int i = 0; i < capture->count; ++i) capture->threads[i].tid = tids[i];
    if (capture->count <= 1) return capture;

    auto down = sys::MakePipe(O_CLOEXEC);
    if (!down) return capture;
    auto up = sys::MakePipe(O_CLOEXEC);
    if (!up) return capture;
    const pid_t helper = _Fork();
    if (helper == 0) {
        down->write.reset();
        up->read.reset();
        HelperMain(*capture, crashingTid, down->read.get(), up->write.get());
    }
    down->read.reset();
    up->write.reset();
    if (helper < 0) return capture;
    capture->m_helper = helper;
    // The capture lives in raw shared memory that runs no destructor, so it
    // keeps the plain number and End closes it.
    capture->m_toHelper = down->write.release();
    // Under Yama's ptrace scope a process must name the tracer it accepts.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    const char go = 'g';
    (void)sys::Write(capture->m_toHelper, &go, 1, kHelperPipe);
    char ready = 0;
    if (WaitReadable(up->read.get(), kStopLimitMs)) ReadByte(up->read.get(), ready);
    return capture;
}

void ThreadCapture::End() {
    const pid_t helper = m_helper;
    sys::Fd(m_toHelper).reset();  // end of file tells the helper to let the threads go
    if (helper > 0) {
        int status = 0;
        (void)sys::Waitpid(helper, &status, 0);
    }
    munmap(this, sizeof(ThreadCapture));
}

}  // namespace platform::crash
