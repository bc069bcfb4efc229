/*
 * Wraps the Linux calls for shared memory, file locks and futexes in functions with simple
 * results, and keeps no state of its own. Most calls run through Retry, and failures worth
 * reporting go to Trace, which preserves errno for the caller. LockByte and UnlockByte both go
 * through SetLock, whereas IsByteLocked only queries and acquires nothing.
 */
#include "platform/vcam/VcamSys.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/kernel/DebugTrace.h"

namespace platform::vcam::sys {
namespace {

void Trace(const char* call, const std::string& name) {
    // Formatting and tracing may change errno, which LockByte and VcamSegment::Open examine
    // afterwards.
    const int saved = errno;
    DebugTracef("vcam: %s %s failed: %s\n", call, name.c_str(), std::strerror(saved));
    errno = saved;
}

// Fits calls that return -1 and set errno. A blocking lock request interrupted by a signal is
// simply issued again.
template <typename F>
auto Retry(F call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

bool SetLock(int fd, const std::string& name, off_t byte, short type, bool wait) {
    // Zeroed because the open-file-description commands require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    const int rc = Retry([&] { return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock); });
    // These two codes mean that another description holds the byte, which is a normal answer and
    // not traced.
    if (rc == -1 && errno != EAGAIN && errno != EACCES) Trace("fcntl lock", name);
    return rc == 0;
}

}  // namespace

int ShmOpen(const std::string& name, int flags, mode_t mode) {
    // A descriptor surviving exec would share this description and keep its byte locks alive after
    // the owner is gone.
    const int fd = Retry([&] { return shm_open(name.c_str(), flags | O_CLOEXEC, mode); });
    // A missing name is an ordinary answer for callers such as StillInstalled, so it is not
    // traced.
    if (fd == -1 && errno != ENOENT) Trace("shm_open", name);
    return fd;
}

bool ShmUnlink(const std::string& name) {
    const int rc = Retry([&] { return shm_unlink(name.c_str()); });
    if (rc == -1 && errno != ENOENT) Trace("shm_unlink", name);
    return rc == 0;
}

bool Fstat(int fd, const std::string& name, struct stat* info) {
    const int rc = Retry([&] { return fstat(fd, info); });
    if (rc == -1) Trace("fstat", name);
    return rc == 0;
}

bool Ftruncate(int fd, const std::string& name, off_t length) {
    const int rc = Retry([&] { return ftruncate(fd, length); });
    if (rc == -1) Trace("ftruncate", name);
    return rc == 0;
}

bool Fallocate(int fd, const std::string& name, off_t length) {
    int rc;
    do {
        rc = posix_fallocate(fd, 0, length);  // returns the error instead of setting errno
    } while (rc == EINTR);
    if (rc != 0) {
        // Copied into errno because Trace and the callers look there.
        errno = rc;
        Trace("posix_fallocate", name);
    }
    return rc == 0;
}

void* MapShared(int fd, const std::string& name, std::size_t length) {
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        Trace("mmap", name);
        // Callers test for null, so MAP_FAILED, which is not null, must not get out.
        return nullptr;
    }
    return address;
}

void Unmap(void* address, std::size_t length) {
    if (address) munmap(address, length);
}

void Close(int fd) {
    // Linux frees the descriptor even when close is interrupted, so no retry.
    if (fd >= 0) close(fd);
}

LockResult LockByte(int fd, const std::string& name, off_t byte, bool wait) {
    if (SetLock(fd, name, byte, F_WRLCK, wait)) return LockResult::Acquired;
    // Relies on errno still being the one from fcntl: Busy means somebody else has the byte,
    // Failed means the request itself went wrong.
    return errno == EAGAIN || errno == EACCES ? LockResult::Busy : LockResult::Failed;
}

void UnlockByte(int fd, const std::string& name, off_t byte) { SetLock(fd, name, byte, F_UNLCK, false); }

bool IsByteLocked(int fd, const std::string& name, off_t byte) {
    struct flock lock {};
    // A write lock conflicts with read and write locks alike, so the query finds either. The
    // kernel overwrites l_type with F_UNLCK when nothing conflicts.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (Retry([&] { return fcntl(fd, F_OFD_GETLK, &lock); }) == -1) {
        Trace("fcntl getlk", name);
        // A failed query reads as "not locked", so callers treat the holder as absent.
        return false;
    }
    return lock.l_type != F_UNLCK;
}

void FutexWait(std::uint32_t* word, std::uint32_t expected, int timeoutMs) {
    struct timespec limit {};
    // The limit is relative: 1500 ms becomes 1 s and 500000000 ns. The futex calls here omit the
    // private flag, since the waiters live in other processes.
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    // A wake, a changed word, a time-out or a signal all end the wait; the
    // caller rechecks its condition, so EINTR needs no retry here.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &limit, nullptr, 0);
}

void FutexWakeAll(std::uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

}  // namespace platform::vcam::sys
