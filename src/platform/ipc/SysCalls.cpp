#include "platform/ipc/SysCalls.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/kernel/DebugTrace.h"

namespace platform::sys {
namespace {

// Fits calls that report failure as -1 with errno and can be repeated with the same arguments.
// Poll has a loop of its own, because its time-out must shrink with each repeat.
template <typename Call>
auto Retry(Call call) {
    for (;;) {
        auto result = call();
        if (result == -1 && errno == EINTR) continue;
        return result;
    }
}

void Trace(const char* call, const std::string& what) {
    // Saved around DebugTracef, so that a change of errno inside it cannot reach the caller.
    const int saved = errno;
    DebugTracef("ipc: %s %s failed: errno %d\n", call, what.c_str(), saved);
    errno = saved;
}

template <typename Result>
Result Traced(Result result, const char* call, const std::string& what) {
    if (result == -1) Trace(call, what);
    return result;
}

}  // namespace

int ShmOpen(const std::string& name, int flags, mode_t mode) {
    return Traced(Retry([&] { return shm_open(name.c_str(), flags, mode); }), "shm_open", name);
}

int ShmUnlink(const std::string& name) {
    const int result = shm_unlink(name.c_str());
    // ENOENT is not traced: SharedMemory::Create unlinks before it creates, when there may be
    // nothing to remove.
    if (result == -1 && errno != ENOENT) Trace("shm_unlink", name);
    return result;
}

int Ftruncate(int fd, off_t size, const std::string& what) {
    return Traced(Retry([&] { return ftruncate(fd, size); }), "ftruncate", what);
}

int Fstat(int fd, struct stat* info, const std::string& what) {
    return Traced(Retry([&] { return fstat(fd, info); }), "fstat", what);
}

int Fchmod(int fd, mode_t mode, const std::string& what) {
    return Traced(Retry([&] { return fchmod(fd, mode); }), "fchmod", what);
}

void* Mmap(int fd, std::size_t size, const std::string& what) {
    // MAP_SHARED lets the other processes that map the object see the writes. Failure is
    // MAP_FAILED, neither null nor an integer -1, so Traced does not fit here.
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) Trace("mmap", what);
    return address;
}

void Munmap(void* address, std::size_t size) {
    if (address) munmap(address, size);
}

void Close(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (fd >= 0) close(fd);
}

int Unlink(const std::string& path) {
    const int result = Retry([&] { return unlink(path.c_str()); });
    if (result == -1 && errno != ENOENT) Trace("unlink", path);
    return result;
}

int Lstat(const std::string& path, struct stat* info) {
    // Left untraced, since a path that does not exist yet is an ordinary case for
    // SeqPacketListener::Listen.
    return Retry([&] { return lstat(path.c_str(), info); });
}

int Chmod(const std::string& path, mode_t mode) {
    return Traced(Retry([&] { return chmod(path.c_str(), mode); }), "chmod", path);
}

int Socket(int type, const std::string& what) {
    // Setting close-on-exec at creation leaves no gap in which another thread could fork and exec
    // with the descriptor still inheritable.
    return Traced(Retry([&] { return socket(AF_UNIX, type | SOCK_CLOEXEC, 0); }), "socket", what);
}

int Bind(int fd, const sockaddr* address, socklen_t length, const std::string& what) {
    return Traced(Retry([&] { return bind(fd, address, length); }), "bind", what);
}

int Listen(int fd, int backlog, const std::string& what) {
    return Traced(Retry([&] { return listen(fd, backlog); }), "listen", what);
}

int Accept(int fd, const std::string& what) {
    // An accepted descriptor does not inherit close-on-exec from the listener, so accept4 sets it
    // in the same step.
    return Traced(Retry([&] { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }), "accept", what);
}

int Connect(int fd, const sockaddr* address, socklen_t length, const std::string& what) {
    const int result = Retry([&] { return connect(fd, address, length); });
    // These two mean that no socket file exists or nobody listens on it, so a client that tries
    // before the server is up does not fill the trace.
    if (result == -1 && errno != ENOENT && errno != ECONNREFUSED) Trace("connect", what);
    return result;
}

ssize_t Send(int fd, const void* data, std::size_t size, const std::string& what) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE; otherwise SIGPIPE would by
    // default end the process.
    return Traced(Retry([&] { return send(fd, data, size, MSG_NOSIGNAL); }), "send", what);
}

ssize_t Recv(int fd, void* data, std::size_t size, int flags, const std::string& what) {
    return Traced(Retry([&] { return recv(fd, data, size, flags); }), "recv", what);
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            // Rounded up, so that a wait never ends before its time: callers
            // that wait for a moment would otherwise spin through zero-length polls.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int result = poll(fds, count, wait);
        if (result == -1 && errno == EINTR) continue;
        if (result == -1) Trace("poll", "");
        return result;
    }
}

int FutexWait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeoutMs) {
    // FUTEX_WAIT takes a relative time: 2500 ms becomes 2 s and 500,000,000 ns.
    timespec relative{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    // A shared futex (no FUTEX_PRIVATE_FLAG): the word lives in a mapping of
    // several processes. EINTR is handed back: the caller recomputes the time left.
    const long result = syscall(SYS_futex, word, FUTEX_WAIT, expected, &relative, nullptr, 0);
    if (result == 0) return 0;
    // EAGAIN means that the word no longer held expected when the kernel compared it, so there was
    // no sleep. A result of 0 therefore tells the caller to test the word again, not that it was
    // signalled.
    if (errno == EAGAIN || errno == EINTR) return 0;
    // A time-out also comes back as -1, told apart by ETIMEDOUT in errno.
    return -1;
}

// The number in waiters is an upper limit; with nobody asleep on the word the call has no effect,
// so the new value must be stored beforehand.
void FutexWake(std::uint32_t* word, int waiters) {
    syscall(SYS_futex, word, FUTEX_WAKE, waiters, nullptr, nullptr, 0);
}

}  // namespace platform::sys
