#include "platform/kernel/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0600;
// One line per lock: "ID: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END",
// the device numbers in hex; a waiter's line has "->" after the id.
constexpr const char* kLockTablePath = "/proc/locks";
constexpr std::size_t kLockTableLineSize = 256;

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

// True when `line` of the lock table is a granted flock on that file.
bool IsFlockOn(const char* line, unsigned major, unsigned minor, std::uint64_t inode) {
    char kind[16];
    unsigned lineMajor = 0, lineMinor = 0;
    std::uint64_t lineInode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%" SCNu64, kind, &lineMajor, &lineMinor, &lineInode) != 4)
        return false;  // a waiter's line, or one of another layout
    return std::strcmp(kind, "FLOCK") == 0 && lineMajor == major && lineMinor == minor && lineInode == inode;
}

}  // namespace

ErrorCode InstanceLock::IsHeld(const std::string& name, bool& held) {
    held = false;
    const std::string path = PathFor(name);
    struct stat file {};
    if (path.empty() || stat(path.c_str(), &file) != 0) return ERROR_SUCCESS;  // never made, so never held
    std::FILE* table = std::fopen(kLockTablePath, "re");
    if (!table) {
        DebugTracef("InstanceLock: cannot read %s: errno %d\n", kLockTablePath, errno);
        return ERROR_CANTREAD;
    }
    char line[kLockTableLineSize];
    while (!held && std::fgets(line, sizeof line, table))
        held = IsFlockOn(line, major(file.st_dev), minor(file.st_dev), file.st_ino);
    std::fclose(table);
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
    if (const auto locked = sys::Flock(fd->get(), LOCK_EX | LOCK_NB, path); !locked) {
        if (locked.error() == EWOULDBLOCK) return ERROR_ALREADY_EXISTS;
        TraceSysFailure("InstanceLock", locked.failure());
        return ERROR_CANTOPEN;
    }
    out.reset(new InstanceLock(std::move(fd).value(), path));
    return ERROR_SUCCESS;
}

}  // namespace platform
