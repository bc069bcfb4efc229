#pragma once
// Every system call of the ipc layer, wrapped once: each retries on EINTR,
// leaves errno as the call set it, and on failure writes the call, the object
// (path or name) and errno to the debug trace.
//
// Error model: as the system call (-1 / nullptr / MAP_FAILED and errno).
// Thread rule: no state; any thread.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::sys {

int ShmOpen(const std::string& name, int flags, mode_t mode);
int ShmUnlink(const std::string& name);
int Ftruncate(int fd, off_t size, const std::string& what);
int Fstat(int fd, struct stat* info, const std::string& what);
int Fchmod(int fd, mode_t mode, const std::string& what);
void* Mmap(int fd, std::size_t size, const std::string& what);
void Munmap(void* address, std::size_t size);
void Close(int fd);
int Unlink(const std::string& path);
int Lstat(const std::string& path, struct stat* info);
int Chmod(const std::string& path, mode_t mode);

int Socket(int type, const std::string& what);
int Bind(int fd, const sockaddr* address, socklen_t length, const std::string& what);
int Listen(int fd, int backlog, const std::string& what);
int Accept(int fd, const std::string& what);
int Connect(int fd, const sockaddr* address, socklen_t length, const std::string& what);
ssize_t Send(int fd, const void* data, std::size_t size, const std::string& what);
ssize_t Recv(int fd, void* data, std::size_t size, int flags, const std::string& what);
// Polls until an event or timeoutMs (-1 without limit); restarts after EINTR
// with the time that is left.
int Poll(pollfd* fds, nfds_t count, int timeoutMs);

// Futex wait on a word of shared memory while it holds `expected`; returns 0
// when woken (or the word changed), -1 with ETIMEDOUT or another errno.
int FutexWait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeoutMs);
void FutexWake(std::uint32_t* word, int waiters);

}  // namespace platform::sys
