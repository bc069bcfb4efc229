#pragma once
// One-byte open-file-description locks on the virtual camera's segment: the
// writer, each reader slot and the control block each own a byte, and a lock
// dies with the process that held it.
//
// Error model: LockResult for taking a lock; failures other than "held by
// another" are traced with the segment's name.
// Thread rule: no state; any thread.
#include <sys/types.h>

#include <string>

namespace platform::vcam {

enum class LockResult { Acquired, Busy, Failed };

// An exclusive lock on `byte`; `wait` blocks until it is free.
LockResult LockByte(int fd, const std::string& name, off_t byte, bool wait);
void UnlockByte(int fd, const std::string& name, off_t byte);
// True when another open file description holds a lock on the byte.
bool IsByteLocked(int fd, const std::string& name, off_t byte);

}  // namespace platform::vcam
