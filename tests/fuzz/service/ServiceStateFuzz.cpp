// The service state file as a client reads it: any first line, from a
// service that died half-way or from someone else writing the folder. A
// state other than "stopped" must come with a live process and its start time.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/service/ServiceState.h"

namespace {

constexpr const char* kServiceName = "FuzzService";

char g_folder[] = "/tmp/vistrelo-fuzz-service-XXXXXX";

// A private runtime folder, made once and removed at exit: the state file is
// rewritten per input.
const std::string& StateFile() {
    static const std::string path = [] {
        if (!mkdtemp(g_folder)) __builtin_trap();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        setenv("XDG_RUNTIME_DIR", g_folder, 1);
        // Publishing once makes the services folder and lists a service.
        if (platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING) != 0) __builtin_trap();
        return platform::ServiceStatePath(kServiceName);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& file = StateFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const platform::ServiceInstance instance = platform::QueryServiceInstance(kServiceName);
    if (instance.state != platform::SERVICE_STOPPED) {
        if (instance.pid <= 0 || instance.start == 0) __builtin_trap();
        if (platform::ProcessStartTime(instance.pid) != instance.start) __builtin_trap();
    }
    return 0;
}
