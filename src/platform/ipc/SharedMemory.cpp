#include "platform/ipc/SharedMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc/IpcNames.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr const char* kLayer = "ipc";

// The errno of a failed step, traced; the descriptor closes with its owner.
int Failure(const sys::ResultBase& result) {
    TracedFailure(kLayer, result);
    return result.error() ? result.error() : EIO;
}

void RemoveName(const std::string& name) {
    const auto removed = sys::ShmUnlink(name.c_str());
    if (removed.error() != ENOENT) TracedFailure(kLayer, removed);
}

}  // namespace

int SharedMemory::Create(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out) {
    out.reset();
    const std::string name = PosixObjectName(windowsName);
    if (name.empty()) return ENAMETOOLONG;
    RemoveName(name);
    auto fd = sys::ShmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (!fd) return Failure(fd);
    // The umask may have taken bits away, never added any; fchmod makes it exact.
    if (auto mode = sys::Fchmod(fd->get(), kOwnerOnly, name); !mode) {
        RemoveName(name);
        return Failure(mode);
    }
    if (auto sized = sys::Ftruncate(fd->get(), static_cast<off_t>(size), name); !sized) {
        RemoveName(name);
        return Failure(sized);
    }
    const auto data = sys::MapShared(fd->get(), size, 0, name);
    if (!data) {
        RemoveName(name);
        return Failure(data);
    }
    out.reset(new SharedMemory(data.value(), size, name));
    return 0;
}

int SharedMemory::Open(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out) {
    out.reset();
    const std::string name = PosixObjectName(windowsName);
    if (name.empty()) return ENAMETOOLONG;
    const auto fd = sys::ShmOpen(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (!fd) return Failure(fd);
    struct stat info {};
    if (auto stat = sys::Fstat(fd->get(), &info, name); !stat) return Failure(stat);
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        DebugTracef("ipc: %s is not private to this user (uid %u, mode %o)\n", name.c_str(),
                    static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 0777));
        return EACCES;
    }
    if (static_cast<std::size_t>(info.st_size) < size) {
        DebugTracef("ipc: %s holds %lld bytes, %zu expected\n", name.c_str(), static_cast<long long>(info.st_size),
                    size);
        return EINVAL;
    }
    const auto data = sys::MapShared(fd->get(), size, 0, name);
    if (!data) return Failure(data);
    out.reset(new SharedMemory(data.value(), size, name));
    return 0;
}

void SharedMemory::Unlink(const std::string& windowsName) {
    const std::string name = PosixObjectName(windowsName);
    if (!name.empty()) RemoveName(name);
}

SharedMemory::~SharedMemory() { (void)sys::Unmap(m_data, m_size); }

}  // namespace platform
