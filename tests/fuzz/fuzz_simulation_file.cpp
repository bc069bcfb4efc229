// Feeds arbitrary bytes to the simulation file parser: it must refuse or
// accept, never crash, and what it accepts must stay within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/SimulationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::capture;
    std::vector<SimulatedDevice> devices;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!ParseSimulation(text, &devices, &error)) return 0;
    if (devices.size() > kMaxSimulatedDevices) std::abort();
    for (const SimulatedDevice& d : devices) {
        if (d.capabilities.size() > kMaxCapabilities) std::abort();
        for (const SimulatedCapability& c : d.capabilities) {
            if (c.minWidth < 1 || c.minWidth > c.maxWidth || c.maxWidth > kMaxSimulatedDimension) std::abort();
            if (c.minHeight < 1 || c.minHeight > c.maxHeight || c.maxHeight > kMaxSimulatedDimension) std::abort();
            if (c.minFrameInterval < 1 || c.minFrameInterval > c.maxFrameInterval) std::abort();
        }
    }
    return 0;
}
