/*
 * Creates, opens and unmaps named shared-memory objects that are private to one user. Both
 * factories derive the POSIX name, get a descriptor and close it once the mapping exists, since
 * the mapping does not need it. Create replaces an object of the same name and removes its own
 * after a failure, while Open checks owner, mode and size before it maps. The destructor only
 * unmaps; the name stays until Unlink or another Create for it.
 */
#include "platform/ipc/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SysCalls.h"
#include "platform/kernel/DebugTrace.h"

namespace platform {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// Reads errno before Close can change it, and falls back to EIO because a returned 0 would mean
// success.
int Fail(int fd) {
    const int error = errno ? errno : EIO;
    sys::Close(fd);
    return error;
}

}  // namespace

int SharedMemory::Create(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out) {
    out.reset();
    const std::string name = PosixObjectName(windowsName);
    if (name.empty()) return ENAMETOOLONG;
    // With the old name gone, O_EXCL ensures that the object opened below is a new one. Processes
    // that mapped the old one keep their mapping.
    sys::ShmUnlink(name);
    const int fd = sys::ShmOpen(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) return errno;
    // The umask may have taken bits away, never added any; fchmod makes it exact.
    if (sys::Fchmod(fd, kOwnerOnly, name) != 0 || sys::Ftruncate(fd, static_cast<off_t>(size), name) != 0) {
        const int error = Fail(fd);
        sys::ShmUnlink(name);
        return error;
    }
    void* data = sys::Mmap(fd, size, name);
    if (data == MAP_FAILED) {
        const int error = Fail(fd);
        sys::ShmUnlink(name);
        return error;
    }
    sys::Close(fd);
    out.reset(new SharedMemory(data, size, name));
    return 0;
}

int SharedMemory::Open(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out) {
    out.reset();
    const std::string name = PosixObjectName(windowsName);
    if (name.empty()) return ENAMETOOLONG;
    const int fd = sys::ShmOpen(name, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    struct stat info {};
    if (sys::Fstat(fd, &info, name) != 0) return Fail(fd);
    // The mask 077 picks the group and other bits: mode 0600 passes, 0640 is refused.
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        DebugTracef("ipc: %s is not private to this user (uid %u, mode %o)\n", name.c_str(),
                    static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 0777));
        sys::Close(fd);
        return EACCES;
    }
    // Checked before mapping, because touching a page beyond the object's end raises SIGBUS. An
    // object its creator has not sized yet has length 0 and is refused here for any non-zero size.
    if (static_cast<std::size_t>(info.st_size) < size) {
        DebugTracef("ipc: %s holds %lld bytes, %zu expected\n", name.c_str(), static_cast<long long>(info.st_size),
                    size);
        sys::Close(fd);
        return EINVAL;
    }
    void* data = sys::Mmap(fd, size, name);
    if (data == MAP_FAILED) return Fail(fd);
    sys::Close(fd);
    out.reset(new SharedMemory(data, size, name));
    return 0;
}

void SharedMemory::Unlink(const std::string& windowsName) {
    const std::string name = PosixObjectName(windowsName);
    if (!name.empty()) sys::ShmUnlink(name);
}

SharedMemory::~SharedMemory() { sys::Munmap(m_data, m_size); }

}  // namespace platform
