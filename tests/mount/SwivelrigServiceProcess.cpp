/*
 * Runs the service program as a child process and judges it from outside, by its exit status, its
 * captured output, its log of JSON lines and its answers on a control socket. Start forks and
 * executes it with a log in a private folder, and the waiting methods poll that log or the
 * process. They share m_pid, which is positive as long as a child has not been reaped and goes
 * back to -1 afterwards. The destructor stops the child before it removes shared objects, so that
 * nothing is recreated behind it.
 */
#include "mount/SwivelrigServiceProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/kernel/Paths.h"

namespace test {
namespace {

constexpr const char* kControlName = "swivelrig-service.control";
constexpr int kStopLimitMs = 10000;

bool IsRunningLine(const nlohmann::json& line) { return line.value("kind", "") == "state" && line.value("state", "") == "running"; }

}  // namespace

SwivelrigServiceProcess::SwivelrigServiceProcess() : m_dir("swivelrig-service"), m_log(m_dir.str() + "/log.jsonl") {}

SwivelrigServiceProcess::~SwivelrigServiceProcess() {
    if (m_pid > 0) Terminate();
    // A killed service leaves its objects behind; they belong to this test's namespace only.
    const std::string probe = platform::PosixObjectName("probe");
    // For a name of the form "/ab.probe" the dot is at 3, and substr(1, 3) gives "ab.". The slash
    // is dropped because directory entries have none; the dot is kept so that a scope "abc" does
    // not match.
    const std::string scope = probe.substr(1, probe.find('.'));
    if (DIR* dir = opendir("/dev/shm")) {
        // Names are collected first and unlinked after closedir, so the directory does not change
        // while it is being read.
        std::vector<std::string> leftovers;
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(scope, 0) == 0) leftovers.push_back(entry->d_name);
        closedir(dir);
        for (const auto& name : leftovers) shm_unlink(("/" + name).c_str());
    }
}

bool SwivelrigServiceProcess::Start(const std::vector<std::string>& args, bool waitRunning) {
    const std::string err = m_dir.str() + "/stderr";
    m_pid = fork();
    if (m_pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<std::string> all = {SWIVELRIG_SERVICE_PATH, "--log", m_log};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of `all`, which must not change again before execv.
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(SWIVELRIG_SERVICE_PATH, argv.data());
        // Reached only when execv fails. _exit keeps the child from running the test program's
        // exit handlers and flushing its copied buffers.
        _exit(127);
    }
    // Without waiting, true means only that fork succeeded; a failed exec shows up later as exit
    // code 127.
    if (!waitRunning) return m_pid > 0;
    return WaitForLog(IsRunningLine, 10000);
}

// Returns -2 when the limit passes, with the child still in m_pid so that Terminate can kill it.
// -1 means no child, or one ended by a signal.
int SwivelrigServiceProcess::WaitExit(int limitMs) {
    if (m_pid <= 0) return -1;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limitMs);
    if (!ended) return -2;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int SwivelrigServiceProcess::Terminate() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    const int code = WaitExit(kStopLimitMs);
    if (code == -2) Kill();
    return code;
}

void SwivelrigServiceProcess::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string SwivelrigServiceProcess::Control(const std::string& command) {
    std::unique_ptr<platform::SeqPacketSocket> socket;
    if (platform::SeqPacketSocket::Connect(platform::RuntimeFolder() + "/" + kControlName, socket) != 0)
        return "no service";
    // Zeroed and filled with at most 1099 of its 1100 bytes, so the reply is always terminated.
    char reply[1100] = {};
    if (!socket->Send(command.data(), command.size(), 5000) || socket->Receive(reply, sizeof reply - 1, 10000) <= 0)
        return "no reply";
    return reply;
}

std::vector<nlohmann::json> SwivelrigServiceProcess::Log() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions lets a line the service is still writing be skipped; the next
        // call reads the file from the start and picks it up.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) lines.push_back(parsed);
    }
    return lines;
}

std::vector<nlohmann::json> SwivelrigServiceProcess::Requests() const {
    std::vector<nlohmann::json> requests;
    for (auto& line : Log())
        if (line.value("kind", "") == "request") requests.push_back(line);
    return requests;
}

// Each poll reads the whole log again, so a line written before the call counts as a match too.
bool SwivelrigServiceProcess::WaitForLog(const std::function<bool(const nlohmann::json&)>& match, int limitMs) const {
    return WaitUntil(
        [&] {
            for (const auto& line : Log())
                if (match(line)) return true;
            return false;
        },
        limitMs);
}

std::string SwivelrigServiceProcess::Stderr() const {
    std::ifstream in(m_dir.str() + "/stderr");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace test
