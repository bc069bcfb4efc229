#pragma once
// The commands of vistrelo-reg. main.cpp lists them in its table; each takes
// the arguments after its name (their count already checked against the table)
// and returns the process's exit code.
//
// Error model: messages go to stderr as "vistrelo-reg: COMMAND: what"; the exit
// code is kExitOk, kExitBadInput for anything the user can fix in the command
// or the file, kExitFailure when the hive itself fails, kExitProgramRunning
// for a change to Vistrelo's settings refused while Vistrelo runs.
// Thread rule: single-threaded tool.
#include <string>
#include <vector>

#include "platform/kernel/ErrorCodes.h"

namespace vistrelo_reg {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitProgramRunning = 3;

using Args = std::vector<std::string>;

struct Options {
    // Change Vistrelo's settings even while it runs (it writes its own back
    // when it ends, so the change lasts only until then).
    bool force = false;
};

int RunQuery(const Args& args, const Options& options);     // KEY [VALUE]
int RunSet(const Args& args, const Options& options);       // KEY VALUE TYPE DATA
int RunDelete(const Args& args, const Options& options);    // KEY [VALUE]
int RunExport(const Args& args, const Options& options);    // KEY
int RunImport(const Args& args, const Options& options);    // FILE
int RunDefaults(const Args& args, const Options& options);  // (none)

// Reports a failure of the hive as every command does and gives kExitFailure.
int HiveFailure(const char* command, const std::string& what, platform::ErrorCode code);

}  // namespace vistrelo_reg
