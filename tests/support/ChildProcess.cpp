/*
 * Forks and execs a program with its three standard streams on files in a temporary folder, then
 * waits and reads the two output files back. The folder lasts until Run returns, after both files
 * have been copied into the result.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/TempDir.h"

namespace test {

ChildProcess ChildProcess::Run(const std::string& path, const std::vector<std::string>& args,
                               const std::string& input) {
    TempDir io("child-process-io");
    const std::string in = io.str() + "/in", out = io.str() + "/out", err = io.str() + "/err";
    // The temporary stream closes at the end of this statement, so the input is written out before
    // the child opens it.
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    // Built before the fork: the child only calls what is safe after it.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY), fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit leaves the exit handlers and stream buffers copied
        // from the parent alone.
        _exit(127);
    }
    ChildProcess result;
    if (pid < 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

}  // namespace test
