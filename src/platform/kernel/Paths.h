#pragma once
// Where the program keeps its per-user files on this platform.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/Quorvanta (default ~/.config/Quorvanta), created mode 0700
// on first use; empty when no folder can be made.
std::string ConfigFolder();

// $XDG_RUNTIME_DIR/quorvanta, or /tmp/quorvanta-<uid> when unset, mode 0700.
std::string RuntimeFolder();

// The file name of the program's executable.
inline constexpr const char* kProgramFileName = "vistrelo";
// Where a build tree puts the program, relative to the tree's top.
inline constexpr const char* kProgramBuildFolder = "src/app";
// The file that marks the top of a build tree.
inline constexpr const char* kBuildTreeMark = "CMakeCache.txt";
// The installed layout: the programs' folder and the program's own folder,
// each relative to the prefix.
inline constexpr const char* kInstalledBinFolder = "bin";
inline constexpr const char* kInstalledProgramFolder = "share/vistrelo";

// The folder of the program "vistrelo", without a trailing "/". The program
// and every tool (vistrelo-reg writing the program's defaults) use this one
// rule, so that what a tool writes for the program is what the program
// itself would take:
//   1. the running executable is the program, or the program sits beside it
//      (installed together): the running executable's folder; but when that
//      is <prefix>/bin and <prefix>/share/vistrelo exists (the installed
//      layout), that folder: bin/ holds every program of the system, and the
//      web server serves the files of the program's folder;
//   2. otherwise, inside a build tree (kBuildTreeMark in the executable's
//      folder or one above it): that tree's kProgramBuildFolder, where the
//      program is built, whether it is built yet or not;
//   3. otherwise the running executable's own folder.
std::string ProgramFolder();

// The folder of the running executable (/proc/self/exe), without a trailing "/".
std::string ExecutableFolder();

// The user's pictures folder, without a trailing "/": what `xdg-user-dir
// PICTURES` answers (the desktop's setting), or $HOME/Pictures when the tool
// is missing, fails, or names only the home folder (its answer when no
// pictures folder is set). Not created here. Runs the tool each time.
std::string PicturesFolder();

// $TMPDIR or /tmp, without a trailing "/".
std::string TempFolder();

// Creates `path` and any missing parents with the given mode; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform
