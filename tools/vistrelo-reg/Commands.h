#pragma once
// The commands of vistrelo-reg. main.cpp lists them in its table; each takes
// the arguments after its name (their count already checked against the table)
// and returns the process's exit code.
//
// Error model: messages go to stderr as "vistrelo-reg: COMMAND: what"; the exit
// code is kExitOk, kExitBadInput for anything the user can fix in the command
// or the file, kExitFailure when the hive itself fails.
// Thread rule: single-threaded tool.
#include <string>
#include <vector>

#include "platform/kernel/ErrorCodes.h"

namespace vistrelo_reg {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

using Args = std::vector<std::string>;

int RunQuery(const Args& args);   // KEY [VALUE]
int RunSet(const Args& args);     // KEY VALUE TYPE DATA
int RunDelete(const Args& args);  // KEY [VALUE]
int RunExport(const Args& args);  // KEY
int RunImport(const Args& args);  // FILE
int RunDefaults(const Args& args);  // (none)

// Reports a failure of the hive as every command does and gives kExitFailure.
int HiveFailure(const char* command, const std::string& what, platform::ErrorCode code);

}  // namespace vistrelo_reg
