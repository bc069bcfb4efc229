#pragma once
// The service control manager of this platform: a service publishes its
// state and process id in "<runtime folder>/services/<name>.state" (the name
// encoded as in platform/ipc/IpcNames.h), and a client reads it back.
//
// File form (one line): "state=<n>&pid=<p>&start=<s>", where s is the
// process's start time in clock ticks since boot (/proc/<p>/stat field 22),
// so that a pid taken over by another process after a crash reads as dead.
// A published state whose process is gone reads as stopped.
//
// Error model: QueryServiceState returns a state or one of the three error
// states below; PublishServiceState returns 0 or errno.
// Thread rule: pure functions over files; any thread, any process.
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;

// The manager (the runtime folder) cannot be opened.
inline constexpr std::uint32_t kServiceManagerUnavailable = 0xFFFF0001;
// The manager lists no service at all.
inline constexpr std::uint32_t kServiceListEmpty = 0xFFFF0002;
// The manager lists services, but not this one.
inline constexpr std::uint32_t kServiceNotFound = 0xFFFF0003;

inline constexpr const char* kServicesFolderName = "services";
inline constexpr const char* kServiceStateSuffix = ".state";

std::string ServiceStatePath(const std::string& serviceName);

// Writes the state with this process's pid (atomically: a reader never sees half a file).
int PublishServiceState(const std::string& serviceName, std::uint32_t state);

std::uint32_t QueryServiceState(const std::string& serviceName);

// The state together with the process that published it: a client tells a
// restarted service from the one it connected to by pid and start time.
struct ServiceInstance {
    std::uint32_t state = SERVICE_STOPPED;
    int pid = 0;               // 0 unless running or start pending
    std::uint64_t start = 0;   // the process's start time, as in the file
    bool SameProcess(const ServiceInstance& other) const { return pid == other.pid && start == other.start; }
};
ServiceInstance QueryServiceInstance(const std::string& serviceName);

// The start time of process `pid` in clock ticks since boot; 0 when it does not run.
std::uint64_t ProcessStartTime(int pid);

}  // namespace platform
