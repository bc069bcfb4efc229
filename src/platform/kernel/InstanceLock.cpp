#include "platform/kernel/InstanceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0600;

// Lock names may hold any character; the file name keeps letters, digits and
// "_-." and writes every other byte as %XX, so two names never share a file.
std::string FileNameFor(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || (c == '.' && !out.empty());
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + ".lock";
}

std::string PathFor(const std::string& name) {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + FileNameFor(name);
}

// A write lock on the whole file. Open-file-description locks: like flock they
// belong to the open file and end with it (or with the process), and unlike
// flock the kernel answers "would this conflict?" atomically (F_OFD_GETLK);
// reading /proc/locks instead missed holders while other locks came and went,
// since the table is read a page at a time.
struct flock WholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    return lock;
}

}  // namespace

ErrorCode InstanceLock::IsHeld(const std::string& name, bool& held) {
    held = false;
    const std::string path = PathFor(name);
    if (path.empty()) return ERROR_SUCCESS;
    auto fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd) {
        if (fd.error() == ENOENT) return ERROR_SUCCESS;  // never made, so never held
        TraceSysFailure("InstanceLock", fd.failure());
        return ERROR_CANTREAD;
    }
    struct flock probe = WholeFileWriteLock();
    if (const auto asked = sys::FcntlLock(fd->get(), F_OFD_GETLK, &probe, path); !asked) {
        TraceSysFailure("InstanceLock", asked.failure());
        return ERROR_CANTREAD;
    }
    held = probe.l_type != F_UNLCK;
    return ERROR_SUCCESS;
}

ErrorCode InstanceLock::Create(const std::string& name, std::unique_ptr<InstanceLock>& out) {
    out.reset();
    const std::string path = PathFor(name);
    if (path.empty()) return ERROR_CANTOPEN;

    auto fd = sys::Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (!fd) {
        TraceSysFailure("InstanceLock", fd.failure());
        return fd.error() == EACCES || fd.error() == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    }
    struct flock lock = WholeFileWriteLock();
    if (const auto locked = sys::FcntlLock(fd->get(), F_OFD_SETLK, &lock, path); !locked) {
        if (locked.error() == EAGAIN || locked.error() == EACCES) return ERROR_ALREADY_EXISTS;
        TraceSysFailure("InstanceLock", locked.failure());
        return ERROR_CANTOPEN;
    }
    out.reset(new InstanceLock(std::move(fd).value(), path));
    return ERROR_SUCCESS;
}

}  // namespace platform
