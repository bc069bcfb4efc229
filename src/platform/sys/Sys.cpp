#include "platform/sys/Sys.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <ctime>

namespace platform::sys {
namespace {

// The one EINTR loop: calls `call` until it answers anything but -1 with
// EINTR; a failure becomes the Error of `name` on `what`.
template <typename Call>
auto Restarted(const char* name, std::string_view what, Call call) -> Result<decltype(call())> {
    for (;;) {
        const auto answer = call();
        if (answer != -1) return answer;
        if (errno != EINTR) return Error(errno, name, what);
    }
}

template <typename Call>
Result<void> Done(const char* name, std::string_view what, Call call) {
    const auto answer = Restarted(name, what, call);
    if (!answer) return answer.failure();
    return {};
}

template <typename Call>
Result<std::size_t> Count(const char* name, std::string_view what, Call call) {
    const auto answer = Restarted(name, what, call);
    if (!answer) return answer.failure();
    return static_cast<std::size_t>(answer.value());
}

template <typename Call>
Result<Fd> Owned(const char* name, std::string_view what, Call call) {
    const auto answer = Restarted(name, what, call);
    if (!answer) return answer.failure();
    return Fd(answer.value());
}

}  // namespace

Result<Fd> Open(const char* path, int flags, mode_t mode) {
    return Owned("open", path, [&] { return ::open(path, flags, mode); });
}

Result<Fd> OpenAt(int folder, const char* path, int flags, mode_t mode) {
    return Owned("openat", path, [&] { return ::openat(folder, path, flags, mode); });
}

Result<std::size_t> Read(int fd, void* data, std::size_t size, std::string_view what) {
    return Count("read", what, [&] { return ::read(fd, data, size); });
}

Result<std::size_t> Write(int fd, const void* data, std::size_t size, std::string_view what) {
    return Count("write", what, [&] { return ::write(fd, data, size); });
}

Result<std::size_t> Pwrite(int fd, const void* data, std::size_t size, off_t offset, std::string_view what) {
    return Count("pwrite", what, [&] { return ::pwrite(fd, data, size, offset); });
}

Result<std::size_t> ReadFull(int fd, void* data, std::size_t size, std::string_view what) {
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const auto n = Read(fd, bytes + got, size - got, what);
        if (!n) return n;
        if (n.value() == 0) break;
        got += n.value();
    }
    return got;
}

Result<void> WriteAll(int fd, const void* data, std::size_t size, std::string_view what) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = Write(fd, bytes, size, what);
        if (!n) return n.failure();
        if (n.value() == 0) return Error(EIO, "write", what);
        bytes += n.value();
        size -= n.value();
    }
    return {};
}

Result<void> Fstat(int fd, struct stat* info, std::string_view what) {
    return Done("fstat", what, [&] { return ::fstat(fd, info); });
}

Result<void> Lstat(const char* path, struct stat* info) {
    return Done("lstat", path, [&] { return ::lstat(path, info); });
}

Result<void> Stat(const char* path, struct stat* info) {
    return Done("stat", path, [&] { return ::stat(path, info); });
}

Result<void> Ftruncate(int fd, off_t length, std::string_view what) {
    return Done("ftruncate", what, [&] { return ::ftruncate(fd, length); });
}

Result<void> Fallocate(int fd, off_t length, std::string_view what) {
    // posix_fallocate answers with the error instead of setting errno.
    for (;;) {
        const int error = ::posix_fallocate(fd, 0, length);
        if (error == 0) return {};
        if (error != EINTR) {
            errno = error;
            return Error(error, "posix_fallocate", what);
        }
    }
}

Result<void> Fchmod(int fd, mode_t mode, std::string_view what) {
    return Done("fchmod", what, [&] { return ::fchmod(fd, mode); });
}

Result<void> Chmod(const char* path, mode_t mode) {
    return Done("chmod", path, [&] { return ::chmod(path, mode); });
}

Result<void> Unlink(const char* path) {
    return Done("unlink", path, [&] { return ::unlink(path); });
}

Result<void> Rename(const char* from, const char* to) {
    return Done("rename", from, [&] { return ::rename(from, to); });
}

Result<void> Link(const char* from, const char* to) {
    return Done("link", to, [&] { return ::link(from, to); });
}

Result<void> RenameNoReplace(const char* from, const char* to) {
    return Done("renameat2", to, [&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}

Result<void> Fsync(int fd, std::string_view what) {
    return Done("fsync", what, [&] { return ::fsync(fd); });
}

Result<void> Close(Fd fd, std::string_view what) {
    if (::close(fd.release()) == 0) return {};
    return Error(errno, "close", what);
}

Result<void> FcntlLock(int fd, int command, struct flock* lock, std::string_view what) {
    return Done("fcntl", what, [&] { return ::fcntl(fd, command, lock); });
}

Result<Pipe> MakePipe(int flags) {
    int ends[2];
    if (::pipe2(ends, flags) != 0) return Error(errno, "pipe2", "");
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

Result<Fd> EventFd(unsigned initial, int flags) {
    return Owned("eventfd", "", [&] { return ::eventfd(initial, flags); });
}

Result<pid_t> Waitpid(pid_t pid, int* status, int options) {
    return Restarted("waitpid", "", [&] { return ::waitpid(pid, status, options); });
}

Result<Fd> ShmOpen(const char* name, int flags, mode_t mode) {
    return Owned("shm_open", name, [&] { return ::shm_open(name, flags, mode); });
}

Result<void> ShmUnlink(const char* name) {
    return Done("shm_unlink", name, [&] { return ::shm_unlink(name); });
}

Result<void*> MapShared(int fd, std::size_t length, off_t offset, std::string_view what) {
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (address == MAP_FAILED) return Error(errno, "mmap", what);
    return address;
}

Result<void> Unmap(void* address, std::size_t length) {
    if (address && ::munmap(address, length) != 0) return Error(errno, "munmap", "");
    return {};
}

Result<int> Ioctl(int fd, unsigned long request, void* argument, std::string_view what) {
    return Restarted("ioctl", what, [&] { return ::ioctl(fd, request, argument); });
}

Result<int> Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            // Rounded up: callers that wait for a moment would otherwise spin
            // through zero-length polls before their time is up.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = ::poll(fds, count, wait);
        if (ready >= 0) return ready;
        if (errno != EINTR) return Error(errno, "poll", "");
    }
}

Result<Fd> Socket(int domain, int type, int protocol, std::string_view what) {
    return Owned("socket", what, [&] { return ::socket(domain, type, protocol); });
}

Result<void> Bind(int fd, const sockaddr* address, socklen_t length, std::string_view what) {
    return Done("bind", what, [&] { return ::bind(fd, address, length); });
}

Result<void> Listen(int fd, int backlog, std::string_view what) {
    return Done("listen", what, [&] { return ::listen(fd, backlog); });
}

Result<Fd> Accept(int fd, sockaddr* address, socklen_t* length, int flags, std::string_view what) {
    return Owned("accept", what, [&] { return ::accept4(fd, address, length, flags); });
}

Result<void> Connect(int fd, const sockaddr* address, socklen_t length, std::string_view what) {
    return Done("connect", what, [&] { return ::connect(fd, address, length); });
}

Result<std::size_t> Send(int fd, const void* data, std::size_t size, int flags, std::string_view what) {
    return Count("send", what, [&] { return ::send(fd, data, size, flags); });
}

Result<std::size_t> SendMsg(int fd, const msghdr* message, int flags, std::string_view what) {
    return Count("sendmsg", what, [&] { return ::sendmsg(fd, message, flags); });
}

Result<std::size_t> Recv(int fd, void* data, std::size_t size, int flags, std::string_view what) {
    return Count("recv", what, [&] { return ::recv(fd, data, size, flags); });
}

Result<std::size_t> RecvFrom(int fd, void* data, std::size_t size, int flags, sockaddr* address, socklen_t* length,
                             std::string_view what) {
    return Count("recvfrom", what, [&] { return ::recvfrom(fd, data, size, flags, address, length); });
}

Result<std::size_t> SendTo(int fd, const void* data, std::size_t size, int flags, const sockaddr* address,
                           socklen_t length, std::string_view what) {
    return Count("sendto", what, [&] { return ::sendto(fd, data, size, flags, address, length); });
}

Result<void> FutexWait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeoutMs) {
    timespec relative{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    if (::syscall(SYS_futex, word, FUTEX_WAIT, expected, &relative, nullptr, 0) == 0) return {};
    if (errno == EAGAIN || errno == EINTR) return {};
    return Error(errno, "futex wait", "");
}

void FutexWake(std::uint32_t* word, int waiters) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, waiters, nullptr, nullptr, 0);
}

}  // namespace platform::sys
