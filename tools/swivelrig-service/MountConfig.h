#pragma once
// The simulated mounts the service starts with: from its command line
// ("--mount HANDLE:VERSION:NAME", VERSION empty for a mount without a
// camcorder port) or from the "mounts" key of the simulation file named by
// VISTRELO_SIMULATION (other keys of that file belong to other simulations):
//
//   { "mounts": [ { "handle": 0, "version": "1.8", "extended_name": "Swivelrig Pro" },
//                 { "handle": 3, "extended_name": "Basic rig" } ] }
//
// Thread rule: plain values and pure parsers; any thread. Lock rule: none.
#include <string>
#include <vector>

namespace swivelrig {

inline constexpr int kMaxMountHandle = 999999;
inline constexpr std::size_t kMaxMounts = 64;
inline constexpr std::size_t kMaxExtendedName = 256;
inline constexpr std::size_t kMaxSimulationBytes = 1 << 20;
inline constexpr const char* kSimulationVariable = "VISTRELO_SIMULATION";
inline constexpr const char* kMountsKey = "mounts";

struct MountConfig {
    int handle = 0;
    std::string version;  // "1.7", "1.8", "1.9" or "" (no camcorder port)
    std::string extendedName;
};

// True for the versions of mounts with a camcorder port.
bool HasCamcorderPort(const std::string& version);

// Checks one mount: handle range, a known version, a name without the
// protocol's separators. False with a reason.
bool ValidateMount(const MountConfig& mount, std::string* error);

// "HANDLE:VERSION:NAME".
bool ParseMountArgument(const std::string& text, MountConfig* mount, std::string* error);

// The "mounts" key of a simulation file; a file without it gives no mounts.
// A file is taken whole or not at all; duplicate handles are an error.
bool ParseMountsJson(const std::string& text, std::vector<MountConfig>* mounts, std::string* error);

}  // namespace swivelrig
