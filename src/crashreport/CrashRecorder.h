#pragma once
// The second half of a crash report, run in a fresh process: the crashed
// process may hold any lock (the hive's, the allocator's), so its filter only
// writes the report files and then starts a new copy of its own program
// (/proc/self/exe) with kRecorderFlag. That copy lists the files in the
// report key and starts the sender, and its exit status tells the filter
// whether the sender started. The copy never reaches main(): a start-up
// function of this library recognises the flag and ends the process.
//
//   argv: PROGRAM kRecorderFlag KEYPATH SENDER COMMANDLINE LOGPATH DUMPPATH
//   (LOGPATH / DUMPPATH empty when that file was not written)
//
// Thread rule: no shared state.
#include <string>
#include <vector>

namespace crashreport {

constexpr const char* kRecorderFlag = "--record-crash-report";
constexpr int kRecorderArgumentCount = 7;
constexpr const char* kLogCaption = "System Info Log";
constexpr const char* kDumpCaption = "Crash Dump";

// Exit statuses of the recorder.
constexpr int kSenderStarted = 0;
constexpr int kSenderNotStarted = 1;

// Lists the files and starts the sender; returns the exit status.
int RunCrashRecorder(int argc, char** argv);

// Splits a command line into arguments the way the sender's own platform
// does: blanks separate, double quotes group and are removed.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace crashreport
