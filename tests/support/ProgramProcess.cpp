/*
 * Forks a program whose output goes to one file, and answers questions about it by re-reading that
 * file and polling waitpid without blocking. Exited is the shared step: the waits and the
 * destructor go through it, so the status is collected once and kept in m_status.
 */
#include "support/ProgramProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace test {
namespace {

// True when `entry` ("NAME=value") sets the variable that `other` sets.
bool SameName(const char* entry, const std::string& other) {
    // The compared length takes in the '=', so "HOME=x" replaces HOME but not HOMEPATH; `other`
    // has to contain one.
    return std::strncmp(entry, other.c_str(), other.find('=') + 1) == 0;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : m_out(m_io.str() + "/out") {
    // Built before the fork: the child only calls what is safe after it.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& set : env) replaced = replaced || SameName(*entry, set);
        if (!replaced) envp.push_back(*entry);
    }
    for (const auto& set : env) envp.push_back(const_cast<char*>(set.c_str()));
    envp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        const int in = open("/dev/null", O_RDONLY), out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        // Both streams share one open file and so one offset, which keeps them from overwriting
        // each other.
        dup2(out, 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
}

ProgramProcess::~ProgramProcess() {
    // Exited reaps a finished child first, so the kill goes only to one not yet reaped, whose pid
    // can't have been reused.
    if (m_pid > 0 && !Exited()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ProgramProcess::Output() const { return ReadFile(m_out); }

bool ProgramProcess::WaitFor(const std::string& text, int limitMs) {
    WaitUntil([&] { return Output().find(text) != std::string::npos || Exited(); }, limitMs);
    // Read again because the text may have arrived between the last read and the exit.
    return Output().find(text) != std::string::npos;
}

int ProgramProcess::WaitExit(int limitMs) {
    WaitUntil([&] { return Exited(); }, limitMs);
    return m_exited && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

void ProgramProcess::Signal(int signal) { kill(m_pid, signal); }

bool ProgramProcess::Exited() {
    if (!m_exited && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_exited = true;
    return m_exited;
}

}  // namespace test
