#pragma once
// A private instance of tools/swivelrig-service for one test: started with
// the test's XDG folders, its log in a folder of its own, controlled through
// its control socket, stopped (or killed) at the end.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempDir.h"

namespace test {

class SwivelrigServiceProcess {
public:
    SwivelrigServiceProcess();
    ~SwivelrigServiceProcess();

    // Starts the service with `args` and waits for it to run (when `waitRunning`).
    bool Start(const std::vector<std::string>& args, bool waitRunning = true);
    // SIGTERM and wait; the exit code (or -1).
    int Terminate();
    // SIGKILL and wait.
    void Kill();
    // Waits for the process to end by itself; its exit code or -1.
    int WaitExit(int limitMs = 10000);

    std::string Control(const std::string& command);

    std::vector<nlohmann::json> Log() const;
    // Requests of the log (kind "request"), in order.
    std::vector<nlohmann::json> Requests() const;
    // Waits until some log line satisfies `match`.
    bool WaitForLog(const std::function<bool(const nlohmann::json&)>& match, int limitMs = 10000) const;

    pid_t pid() const { return m_pid; }
    const std::string& logPath() const { return m_log; }
    std::string Stderr() const;

private:
    TempDir m_dir;
    std::string m_log;
    pid_t m_pid = -1;
};

}  // namespace test
