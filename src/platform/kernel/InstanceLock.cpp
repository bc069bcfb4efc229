#include "platform/kernel/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"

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

}  // namespace

ErrorCode InstanceLock::Create(const std::string& name, std::unique_ptr<InstanceLock>& out) {
    out.reset();
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return ERROR_CANTOPEN;
    const std::string path = folder + "/" + FileNameFor(name);

    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        DebugTracef("InstanceLock: open %s failed: errno %d\n", path.c_str(), err);
        return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return ERROR_ALREADY_EXISTS;
        DebugTracef("InstanceLock: flock %s failed: errno %d\n", path.c_str(), err);
        return ERROR_CANTOPEN;
    }
    out.reset(new InstanceLock(fd, path));
    return ERROR_SUCCESS;
}

InstanceLock::~InstanceLock() {
    // Closing the descriptor releases the lock; the file stays, which is harmless.
    close(m_fd);
}

}  // namespace platform
