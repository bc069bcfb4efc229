#pragma once
// Every system call of the virtual camera, wrapped once: each retries on
// EINTR, leaves errno as the call set it, and names its object in the debug
// trace when it fails (except the expected "would block" answers).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::vcam::sys {

// shm_open; -1 on failure.
int ShmOpen(const std::string& name, int flags, mode_t mode);
// shm_unlink; false on failure (ENOENT included).
bool ShmUnlink(const std::string& name);
bool Fstat(int fd, const std::string& name, struct stat* info);
bool Ftruncate(int fd, const std::string& name, off_t length);
// posix_fallocate, so that a full /dev/shm is an error now rather than a SIGBUS later.
bool Fallocate(int fd, const std::string& name, off_t length);
// mmap of the whole object, shared, read and write; null on failure.
void* MapShared(int fd, const std::string& name, std::size_t length);
void Unmap(void* address, std::size_t length);
void Close(int fd);

enum class LockResult { Acquired, Busy, Failed };
// An exclusive open-file-description lock on one byte; `wait` blocks until it is free.
LockResult LockByte(int fd, const std::string& name, off_t byte, bool wait);
void UnlockByte(int fd, const std::string& name, off_t byte);
// True when another open file description holds a lock on the byte.
bool IsByteLocked(int fd, const std::string& name, off_t byte);

// Waits while *word == expected, at most timeoutMs; shared between processes.
void FutexWait(std::uint32_t* word, std::uint32_t expected, int timeoutMs);
void FutexWakeAll(std::uint32_t* word);

}  // namespace platform::vcam::sys
