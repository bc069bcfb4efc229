#pragma once
// A program left running in the background while a test talks to it, with
// its standard output and error together in a file so that the test can wait
// for a line. Killed and reaped at the end if it still runs.
//
// Thread rule: one test thread uses it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace test {

class ProgramProcess {
public:
    // Starts `argv[0]` (a path, or a name looked up in PATH) with standard
    // input from /dev/null. `env` holds "NAME=value" entries set for the child
    // only, over the test's own environment.
    explicit ProgramProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // All it wrote so far.
    std::string Output() const;
    // True once `text` is in its output; false when it ends or `limitMs`
    // passes first.
    bool WaitFor(const std::string& text, int limitMs);
    // Its exit status; -1 when it ended on a signal or still runs after `limitMs`.
    int WaitExit(int limitMs);
    void Signal(int signal);
    // Reaps it if it has ended, without waiting.
    bool Exited();
    pid_t Pid() const { return m_pid; }

private:
    TempDir m_io{"program-io"};
    std::string m_out;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

}  // namespace test
