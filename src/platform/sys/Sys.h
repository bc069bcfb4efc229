#pragma once
// Every system call of the program, wrapped once.
//
// Result convention, the same for every wrapper: a Result<T> holding the
// call's value (a descriptor comes as an owned Fd), or an Error with the
// errno, the call's name and the object it was about (`what`: the path, the
// shared-memory name, or the caller's label for a descriptor). errno is left
// as the call set it as well, but callers read the result.
//
// EINTR is retried here and nowhere else, so no caller sees it; close is never
// retried (see Fd.h), and the waits (Poll, FutexWait) restart with the time
// left. FutexWait alone hands an interruption back as a wake-up, since its
// callers recheck their word anyway.
//
// Nothing here traces or allocates: the crash handler calls these from a
// signal handler. Callers decide what a failure means and trace Error::Text().
// Thread rule: no state; any thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sys/Fd.h"
#include "platform/sys/Result.h"

namespace platform::sys {

// Files. `path` must be terminated (a std::string's c_str, or a literal).
Result<Fd> Open(const char* path, int flags, mode_t mode = 0);
// `path` relative to the open folder `folder`.
Result<Fd> OpenAt(int folder, const char* path, int flags, mode_t mode = 0);
Result<std::size_t> Read(int fd, void* data, std::size_t size, std::string_view what);
Result<std::size_t> Write(int fd, const void* data, std::size_t size, std::string_view what);
Result<std::size_t> Pwrite(int fd, const void* data, std::size_t size, off_t offset, std::string_view what);
// Reads until `size` bytes or the end of the file; the count read.
Result<std::size_t> ReadFull(int fd, void* data, std::size_t size, std::string_view what);
// Writes all of `size` bytes, continuing after short writes (a write of 0 bytes is EIO).
Result<void> WriteAll(int fd, const void* data, std::size_t size, std::string_view what);
Result<void> Fstat(int fd, struct stat* info, std::string_view what);
Result<void> Lstat(const char* path, struct stat* info);
Result<void> Stat(const char* path, struct stat* info);
Result<void> Ftruncate(int fd, off_t length, std::string_view what);
// posix_fallocate from 0, so that a full file system is an error now rather than a SIGBUS later.
Result<void> Fallocate(int fd, off_t length, std::string_view what);
Result<void> Fchmod(int fd, mode_t mode, std::string_view what);
Result<void> Chmod(const char* path, mode_t mode);
Result<void> Unlink(const char* path);
Result<void> Rename(const char* from, const char* to);
Result<void> Link(const char* from, const char* to);
// renameat2 with RENAME_NOREPLACE: EEXIST when `to` is there already.
Result<void> RenameNoReplace(const char* from, const char* to);
Result<void> Fsync(int fd, std::string_view what);
// Closes now and reports what close said (for a file whose last write must be
// known to have landed); the descriptor is gone either way.
Result<void> Close(Fd fd, std::string_view what);
// fcntl(2) with a struct flock (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK...).
Result<void> FcntlLock(int fd, int command, struct flock* lock, std::string_view what);

// Pipes and child processes.
struct Pipe {
    Fd read;
    Fd write;
};
Result<Pipe> MakePipe(int flags);
// An eventfd(2) counter starting at `initial`.
Result<Fd> EventFd(unsigned initial, int flags);
// The pid that changed state (0 with WNOHANG when none did).
Result<pid_t> Waitpid(pid_t pid, int* status, int options);

// Shared memory and mappings.
Result<Fd> ShmOpen(const char* name, int flags, mode_t mode);
Result<void> ShmUnlink(const char* name);
// A shared mapping of `length` bytes at `offset`, for reading and writing.
Result<void*> MapShared(int fd, std::size_t length, off_t offset, std::string_view what);
Result<void> Unmap(void* address, std::size_t length);

// Devices.
// The ioctl's own non-negative answer.
Result<int> Ioctl(int fd, unsigned long request, void* argument, std::string_view what);

// Waits until an event or timeoutMs (-1 without limit); the count of ready
// entries, 0 on time-out. An interruption restarts with the time left, rounded
// up to the next millisecond so that a wait never ends early.
Result<int> Poll(pollfd* fds, nfds_t count, int timeoutMs);

// Sockets.
Result<Fd> Socket(int domain, int type, int protocol, std::string_view what);
Result<void> Bind(int fd, const sockaddr* address, socklen_t length, std::string_view what);
Result<void> Listen(int fd, int backlog, std::string_view what);
// accept4 with `flags` (SOCK_CLOEXEC...); the peer's address when `address` is given.
Result<Fd> Accept(int fd, sockaddr* address, socklen_t* length, int flags, std::string_view what);
Result<void> Connect(int fd, const sockaddr* address, socklen_t length, std::string_view what);
Result<std::size_t> Send(int fd, const void* data, std::size_t size, int flags, std::string_view what);
Result<std::size_t> SendMsg(int fd, const msghdr* message, int flags, std::string_view what);
Result<std::size_t> Recv(int fd, void* data, std::size_t size, int flags, std::string_view what);
// Datagrams: the sender's address comes back in `address` (its size in `*length`).
Result<std::size_t> RecvFrom(int fd, void* data, std::size_t size, int flags, sockaddr* address, socklen_t* length,
                             std::string_view what);
Result<std::size_t> SendTo(int fd, const void* data, std::size_t size, int flags, const sockaddr* address,
                           socklen_t length, std::string_view what);

// Futexes on a word of memory shared between processes (no private flag).
// Waits while *word == expected, at most timeoutMs; a wake-up, a changed word
// and an interruption are all good results, a time-out is ETIMEDOUT.
Result<void> FutexWait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeoutMs);
// Wakes up to `waiters` waiters (INT_MAX for all).
void FutexWake(std::uint32_t* word, int waiters);

}  // namespace platform::sys
