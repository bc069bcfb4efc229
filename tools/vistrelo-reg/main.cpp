// vistrelo-reg: look at and edit the per-user registry from the shell.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace vistrelo_reg {
namespace {

// Ties a command's name to its function and to the argument counts that Main checks. The Run
// functions index their arguments without a check of their own, so minArgs must cover what they
// read unconditionally.
struct Command {
    const char* name;
    const char* arguments;  // as the usage shows them
    const char* summary;
    // Both bounds are inclusive; equal numbers mean a fixed count, and 0, 0 means no arguments.
    std::size_t minArgs, maxArgs;
    int (*run)(const Args& args);
};

// One row per command; a new command is one function and one row.
constexpr Command kCommands[] = {
    {"query", "KEY [VALUE]", "show a key's values and sub-keys, or one value", 1, 2, RunQuery},
    {"set", "KEY VALUE TYPE DATA",
     "write a value, making the key when missing; TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (items split by \\0),"
     " REG_DWORD or REG_QWORD (decimal or 0x hex), REG_BINARY (hex bytes)",
     4, 4, RunSet},
    {"delete", "KEY [VALUE]", "delete a key with everything below it, or one value", 1, 2, RunDelete},
    {"export", "KEY", "write a key and its tree to standard output in the .reg layout", 1, 1, RunExport},
    {"import", "FILE", "apply a .reg file (\"-\" for standard input), all of it or nothing", 1, 1, RunImport},
    {"defaults", "", "write every settings group of Vistrelo, taking the defaults for what is not stored yet", 0, 0,
     RunDefaults},
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// call was wrong, so that piped output stays free of usage text.
void Usage(std::FILE* out) {
    std::fprintf(out, "usage: vistrelo-reg COMMAND ARGUMENTS\n\n");
    for (const Command& command : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", command.name, command.arguments, command.summary);
    std::fprintf(out,
                 "\nKEY is below HKEY_CURRENT_USER, its parts joined by \\; a leading \"HKEY_CURRENT_USER\\\" or"
                 " \"HKCU\\\" is accepted.\nAn empty VALUE (\"\") names the key's default value.\n"
                 "Exit codes: 0 done, 1 the registry failed, 2 bad input.\n");
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return kExitBadInput;
    }
    const std::string name = argv[1];
    // Handled before the table search, so a command row with one of these names would not be
    // reached.
    if (name == "help" || name == "--help" || name == "-h") {
        Usage(stdout);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        // Takes what follows the command name. argc is at least 2 here, so the range is valid and
        // may be empty, as for "defaults".
        const Args args(argv + 2, argv + argc);
        if (args.size() < command.minArgs || args.size() > command.maxArgs) {
            std::fprintf(stderr, "vistrelo-reg: %s: %s arguments\nusage: vistrelo-reg %s %s\n", command.name,
                         args.size() < command.minArgs ? "missing" : "too many", command.name, command.arguments);
            return kExitBadInput;
        }
        // The command's result becomes the exit code of the process.
        return command.run(args);
    }
    // Reached when no row matched; names are compared exactly, including case.
    std::fprintf(stderr, "vistrelo-reg: unknown command \"%s\"\n\n", name.c_str());
    Usage(stderr);
    return kExitBadInput;
}

}  // namespace
}  // namespace vistrelo_reg

int main(int argc, char** argv) { return vistrelo_reg::Main(argc, argv); }
