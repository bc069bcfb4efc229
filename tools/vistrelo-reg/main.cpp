// vistrelo-reg: look at and edit the per-user registry from the shell.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace vistrelo_reg {
namespace {

// Only right after the command name, where no KEY or FILE can be meant.
constexpr const char* kForceLong = "--force";
constexpr const char* kForceShort = "-f";

struct Command {
    const char* name;
    const char* arguments;  // as the usage shows them
    const char* summary;
    std::size_t minArgs, maxArgs;
    bool changesSettings;  // takes --force
    int (*run)(const Args& args, const Options& options);
};

// One row per command; a new command is one function and one row.
constexpr Command kCommands[] = {
    {"query", "KEY [VALUE]", "show a key's values and sub-keys, or one value", 1, 2, false, RunQuery},
    {"set", "[--force] KEY VALUE TYPE DATA",
     "write a value, making the key when missing; TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (items split by \\0),"
     " REG_DWORD or REG_QWORD (decimal or 0x hex), REG_BINARY (hex bytes)",
     4, 4, true, RunSet},
    {"delete", "[--force] KEY [VALUE]", "delete a key with everything below it, or one value", 1, 2, true, RunDelete},
    {"export", "KEY", "write a key and its tree to standard output in the .reg layout", 1, 1, false, RunExport},
    {"import", "[--force] FILE", "apply a .reg file (\"-\" for standard input), all of it or nothing", 1, 1, true,
     RunImport},
    {"defaults", "", "write every settings group of Vistrelo, taking the defaults for what is not stored yet", 0, 0,
     false, RunDefaults},
};

void Usage(std::FILE* out) {
    std::fprintf(out, "usage: vistrelo-reg COMMAND ARGUMENTS\n\n");
    for (const Command& command : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", command.name, command.arguments, command.summary);
    std::fprintf(out,
                 "\nKEY is below HKEY_CURRENT_USER, its parts joined by \\; a leading \"HKEY_CURRENT_USER\\\" or"
                 " \"HKCU\\\" is accepted.\nAn empty VALUE (\"\") names the key's default value.\n"
                 "While Vistrelo runs, set, delete and import leave its settings alone: it writes them back when it"
                 " ends.\n--force (-f) right after the command changes them anyway, until then.\n"
                 "Exit codes: 0 done, 1 the registry failed, 2 bad input, 3 refused because Vistrelo runs.\n");
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return kExitBadInput;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        Usage(stdout);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        Args args(argv + 2, argv + argc);
        Options options;
        if (command.changesSettings && !args.empty() && (args[0] == kForceLong || args[0] == kForceShort)) {
            options.force = true;
            args.erase(args.begin());
        }
        if (args.size() < command.minArgs || args.size() > command.maxArgs) {
            std::fprintf(stderr, "vistrelo-reg: %s: %s arguments\nusage: vistrelo-reg %s %s\n", command.name,
                         args.size() < command.minArgs ? "missing" : "too many", command.name, command.arguments);
            return kExitBadInput;
        }
        return command.run(args, options);
    }
    std::fprintf(stderr, "vistrelo-reg: unknown command \"%s\"\n\n", name.c_str());
    Usage(stderr);
    return kExitBadInput;
}

}  // namespace
}  // namespace vistrelo_reg

int main(int argc, char** argv) { return vistrelo_reg::Main(argc, argv); }
