#pragma once
// Where the program keeps its per-user files on this platform.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/Quorvanta (default ~/.config/Quorvanta), created mode 0700
// on first use; empty when no folder can be made.
std::string ConfigFolder();

// $XDG_RUNTIME_DIR/quorvanta, or /tmp/quorvanta-<uid> when unset, mode 0700.
std::string RuntimeFolder();

// The folder of the running executable (/proc/self/exe), without a trailing "/".
std::string ProgramFolder();

// $TMPDIR or /tmp, without a trailing "/".
std::string TempFolder();

// Creates `path` and any missing parents with the given mode; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform
