#pragma once
// Runs a built program as a process of its own, the way a user's shell would,
// and keeps what it wrote so that a test can check its output.
#include <string>
#include <vector>

namespace test {

struct ChildProcess {
    int code = -1;  // the exit status; -1 when the process did not exit normally
    int signal = 0; // the signal that ended it; 0 when it exited
    std::string out, err;

    // Runs `path` with `args` and `input` as its standard input, and waits
    // for it to end. Output goes through files, not pipes, so a chatty child
    // can never block on a full pipe while the test waits for it.
    static ChildProcess Run(const std::string& path, const std::vector<std::string>& args,
                            const std::string& input = "");
};

}  // namespace test
