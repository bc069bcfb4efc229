#include "platform/kernel/Paths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

extern char** environ;

namespace platform {
namespace {

constexpr unsigned kPrivateFolderMode = 0700;
constexpr const char* kCompanyFolder = "Quorvanta";
constexpr const char* kRuntimeFolderName = "quorvanta";

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::string(value) : fallback;
}

std::string StripTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The desktop's own answer to "where are the user's pictures": it reads
// user-dirs.dirs, which the desktop (or the user) keeps, in the shell syntax
// that only a shell reads right.
constexpr const char* kUserDirTool = "xdg-user-dir";
constexpr const char* kPicturesName = "PICTURES";
constexpr const char* kPicturesFallback = "Pictures";
// The tool is a few lines of shell; one that hangs must not hold up the caller.
constexpr int kUserDirLimitMs = 2000;
constexpr std::size_t kUserDirOutputLimit = 4096;

void EndChild(pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    // A child that cannot be reaped is already gone; nothing is left to do.
    (void)sys::Waitpid(pid, &status, 0);
}

// The first line that `xdg-user-dir NAME` prints; empty when the tool is
// missing, fails, says too much or takes too long.
std::string AskUserDirTool(const char* name) {
    sys::Result<sys::Pipe> out = sys::MakePipe(O_CLOEXEC);
    if (!out) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.value().write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(kUserDirTool), const_cast<char*>(name), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, kUserDirTool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    out.value().write.reset();
    if (spawned != 0) {
        DebugTracef("user folders: %s cannot be started: error %d\n", kUserDirTool, spawned);
        return {};
    }
    const int fd = out.value().read.get();
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUserDirLimitMs);
    bool whole = false;  // the tool closed its output
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const sys::Result<int> polled = sys::Poll(&ready, 1, static_cast<int>(left.count()));
        if (!polled || polled.value() == 0) break;
        char buffer[512];
        const sys::Result<std::size_t> got = sys::Read(fd, buffer, sizeof buffer, kUserDirTool);
        if (!got || got.value() == 0) {
            whole = got.ok();
            break;
        }
        text.append(buffer, got.value());
        if (text.size() > kUserDirOutputLimit) break;
    }
    out.value().read.reset();
    EndChild(pid, !whole);
    if (!whole) {
        DebugTracef("user folders: %s %s gave no answer in time\n", kUserDirTool, name);
        return {};
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    // Each prefix that ends at a slash or at the end of the path is created in turn, parents
    // first. Starting at 1 skips the leading slash: "/a/b" gives "/a" at pos 2 and "/a/b" at pos
    // 4.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        // An existing parent is the normal case, and another process may create the same folder at
        // the same moment, so EEXIST does not stop the walk.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            DebugTracef("MakeFolders: mkdir %s failed: errno %d\n", part.c_str(), errno);
            return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so only this check proves that the result is a
    // folder.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ConfigFolder() {
    const std::string home = EnvOr("HOME", "/tmp");
    const std::string base = StripTrailingSlash(EnvOr("XDG_CONFIG_HOME", home + "/.config"));
    const std::string folder = base + "/" + kCompanyFolder;
    return MakeFolders(folder, kPrivateFolderMode) ? folder : std::string();
}

std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = xdg && *xdg
        ? StripTrailingSlash(xdg) + "/" + kRuntimeFolderName
        : "/tmp/" + std::string(kRuntimeFolderName) + "-" + std::to_string(getuid());
    return MakeFolders(folder, kPrivateFolderMode) ? folder : std::string();
}

std::string ExecutableFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string ProgramFolder() {
    const std::string own = ExecutableFolder();
    struct stat info {};
    const std::string beside = own + "/" + kProgramFileName;
    if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {  // also when it is the program
        const auto slash = own.rfind('/');
        // For "/usr/bin" the last slash is at 4: the rest compares equal to "bin", and the first
        // five characters, "/usr/", become the prefix of the installed folder.
        if (slash != std::string::npos && own.compare(slash + 1, std::string::npos, kInstalledBinFolder) == 0) {
            const std::string installed = own.substr(0, slash + 1) + kInstalledProgramFolder;
            if (stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return installed;
        }
        return own;
    }

    // A build tree: the top is the nearest folder upwards that holds the mark.
    for (std::string folder = own; !folder.empty() && folder != "/";) {
        if (stat((folder + "/" + kBuildTreeMark).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return folder + "/" + kProgramBuildFolder;
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos) break;
        // Moves one folder up. "/t/build" becomes "/t", then the empty string, which ends the
        // loop.
        folder.resize(slash);
    }
    return own;
}

std::string TempFolder() { return StripTrailingSlash(EnvOr("TMPDIR", "/tmp")); }

std::string PicturesFolder() {
    const std::string home = StripTrailingSlash(EnvOr("HOME", "/tmp"));
    const std::string answer = StripTrailingSlash(AskUserDirTool(kPicturesName));
    // With no pictures folder set, the tool names the home folder itself.
    if (answer.empty() || answer[0] != '/' || answer == home) return home + "/" + kPicturesFallback;
    return answer;
}

}  // namespace platform
