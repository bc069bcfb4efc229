/*
 * Adds a crashed process's files to its report key and starts the sender with the command line
 * that the filter built. RunCrashRecorder reopens the key through a CrashReporter, then has
 * SplitCommandLine cut the line into arguments for posix_spawn. A registry failure is only traced;
 * the exit status depends on the spawn alone.
 */
#include "crashreport/CrashRecorder.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "crashreport/CrashReporter.h"
#include "platform/kernel/DebugTrace.h"

extern char** environ;

namespace crashreport {

// inArgument tells an empty quoted argument from plain blanks: /k "" gives "/k" and "", while
// trailing blanks add nothing.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, inArgument = false;
    for (const char c : commandLine) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

int RunCrashRecorder(int argc, char** argv) {
    if (argc < kRecorderArgumentCount) return kSenderNotStarted;
    const std::string keyPath = argv[2], sender = argv[3], commandLine = argv[4];
    const std::string logPath = argv[5], dumpPath = argv[6];
    {
        // The block ends the reporter's life, and so closes its keys, before the sender starts.
        CrashReporter reporter("");
        if (!reporter.Reopen(keyPath.c_str()))
            platform::DebugTracef("crash recorder: report key %s cannot be opened\n", keyPath.c_str());
        if (!logPath.empty()) reporter.AddFile(logPath.c_str(), kLogCaption);
        if (!dumpPath.empty()) reporter.AddFile(dumpPath.c_str(), kDumpCaption);
    }
    std::vector<std::string> args = SplitCommandLine(commandLine);
    std::vector<char*> spawnArgs{const_cast<char*>(sender.c_str())};
    for (auto& arg : args) spawnArgs.push_back(arg.data());
    spawnArgs.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    const int rc = posix_spawn(&pid, sender.c_str(), nullptr, nullptr, spawnArgs.data(), environ);
    if (rc != 0) {
        platform::DebugTracef("crash recorder: %s cannot be started: %s\n", sender.c_str(), std::strerror(rc));
        return kSenderNotStarted;
    }
    return kSenderStarted;
}

}  // namespace crashreport
