#include "platform/vcam/ByteLock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

namespace platform::vcam {
namespace {

constexpr const char* kLayer = "vcam";

struct flock ByteRange(short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// EAGAIN and EACCES are the lock being held elsewhere: an answer, not a fault.
bool HeldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

sys::Result<void> SetLock(int fd, const std::string& name, off_t byte, short type, bool wait) {
    struct flock lock = ByteRange(type, byte);
    auto set = sys::FcntlLock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock, name);
    if (!set && !HeldElsewhere(set.error())) TraceSysFailure(kLayer, set.failure());
    return set;
}

}  // namespace

LockResult LockByte(int fd, const std::string& name, off_t byte, bool wait) {
    const auto set = SetLock(fd, name, byte, F_WRLCK, wait);
    if (set) return LockResult::Acquired;
    return HeldElsewhere(set.error()) ? LockResult::Busy : LockResult::Failed;
}

void UnlockByte(int fd, const std::string& name, off_t byte) { (void)SetLock(fd, name, byte, F_UNLCK, false); }

bool IsByteLocked(int fd, const std::string& name, off_t byte) {
    struct flock lock = ByteRange(F_WRLCK, byte);
    if (TracedFailure(kLayer, sys::FcntlLock(fd, F_OFD_GETLK, &lock, name))) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace platform::vcam
