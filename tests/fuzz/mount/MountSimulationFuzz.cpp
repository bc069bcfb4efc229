// The "mounts" key of simulation files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MountConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<swivelrig::MountConfig> mounts;
    std::string error;
    // Text the parser refuses ends the run quietly; only accepted text is checked further.
    if (swivelrig::ParseMountsJson(std::string(reinterpret_cast<const char*>(data), size), &mounts, &error)) {
        // Each mount must pass ValidateMount on its own, or the trap stops the fuzzer; an empty
        // list passes.
        for (const auto& mount : mounts)
            if (!swivelrig::ValidateMount(mount, &error)) __builtin_trap();
    }
    return 0;
}
