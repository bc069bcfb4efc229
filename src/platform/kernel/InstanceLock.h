#pragma once
// A named lock that one process per user holds at a time: the single-instance
// guard. It is an exclusive open-file-description lock on
// "<runtime folder>/<name>.lock", so the system drops it whenever the holding
// process ends, a crash included.
#include <memory>
#include <string>

#include "platform/kernel/ErrorCodes.h"
#include "platform/sys/Fd.h"

namespace platform {

// Thread rule: create and destroy on one thread; the lock is per process.
class InstanceLock {
public:
    // ERROR_SUCCESS and the lock in `out` when this process now holds it;
    // ERROR_ALREADY_EXISTS when another holder has it; ERROR_ACCESS_DENIED when
    // the lock file may not be opened; ERROR_CANTOPEN for any other failure.
    static ErrorCode Create(const std::string& name, std::unique_ptr<InstanceLock>& out);

    // Whether some process holds the lock `name`, asked of the kernel without
    // touching the lock: even a moment's try could make the holder's own start
    // fail as a second instance. ERROR_SUCCESS with `held` set; ERROR_CANTREAD
    // when the lock file cannot be asked.
    static ErrorCode IsHeld(const std::string& name, bool& held);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& path() const { return m_path; }

private:
    InstanceLock(sys::Fd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    sys::Fd m_fd;  // closing it releases the lock; the file stays, which is harmless
    std::string m_path;
};

}  // namespace platform
