#pragma once
// A private desktop session for tests that talk to real PipeWire: a session
// bus, the PipeWire daemon and WirePlumber (its hardware monitors switched
// off), all on the test process's own XDG_RUNTIME_DIR, started here and
// stopped here. The test process and every program it starts afterwards
// reach them through the environment this sets.
//
// Thread rule: one test thread uses it.
#include <memory>
#include <string>
#include <vector>

#include "support/ProgramProcess.h"
#include "support/TempDir.h"

namespace test {

inline constexpr int kPipeWireStartLimitMs = 20000;

class PipeWireSession {
public:
    PipeWireSession();
    ~PipeWireSession();  // stops whatever still runs
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // Starts the bus (once) and then the daemon and WirePlumber; true once
    // WirePlumber is connected. Why not in Problem().
    bool Start();
    // Stops WirePlumber and the daemon as a crash would (SIGKILL), or as
    // systemd's restart does (SIGTERM); the bus stays.
    void StopDaemon(int signal);
    const std::string& Problem() const { return m_problem; }
    // True when the programs the session needs are installed.
    static bool Installed();

private:
    bool Fail(const std::string& text);

    std::string m_runtime;
    TempDir m_wireplumberConfig{"wireplumber-config"};
    TempDir m_state{"wireplumber-state"};
    TempDir m_data{"session-data"};  // the permission store's database, among others
    std::unique_ptr<ProgramProcess> m_bus, m_daemon, m_wireplumber;
    std::string m_problem;
};

}  // namespace test
