/*
 * Works out the per-user, temporary and program folders from environment variables, the user id
 * and the running executable's location. The configuration and runtime folders are created on
 * request through MakeFolders and come back empty on failure, so callers must test for that.
 * ProgramFolder starts from ExecutableFolder and only probes the disk, creating nothing.
 */
#include "platform/kernel/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/kernel/DebugTrace.h"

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

}  // namespace platform
