#pragma once
// Runs a benchmark with the virtual camera and the registry in fresh private
// folders (XDG_CONFIG_HOME and XDG_RUNTIME_DIR below one folder in /tmp),
// never the user's, and removes the camera and the folders afterwards.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/vcam/VcamInstall.h"

// `prefix` names the folder ("vistrelo-bench-pipeline"); the result is run's, or 1 when no folder could be made.
template <typename Run>
int RunInPrivateFolders(const char* prefix, Run run) {
    std::string folder = std::string("/tmp/") + prefix + ".XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;
    std::filesystem::create_directories(folder + "/config");
    std::filesystem::create_directories(folder + "/run");
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    const int result = run();
    platform::vcam::RemoveVirtualCamera();
    std::filesystem::remove_all(folder);
    return result;
}
