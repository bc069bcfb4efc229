#include "platform/capture/CSimulationProvider.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/capture/CSimulatedMoniker.h"
#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/capture/dv/CDvDeviceProvider.h"
#include "platform/capture/v4l2/CV4l2DeviceProvider.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/media/DeviceProviders.h"

namespace platform::capture {

CSimulationProvider::CSimulationProvider(std::vector<SimulatedDevice> devices) {
    const auto loaded = CSimulatedPlugs::Clock::now();
    for (auto& d : devices) {
        auto state = std::make_shared<SimulatedDeviceState>();
        if (d.kind == DeviceKind::DvCamcorder) state->camcorder = std::make_shared<firewire::CSimulatedCamcorder>(d.camcorder);
        if (d.motion) state->motion = std::make_shared<SimulatedCameraMotion>(*d.motion);
        state->plugs = m_plugs;
        if (d.appearAfterMs)
            m_plugs->PlugInAt(state, d.devicePath.value_or(""), loaded + std::chrono::milliseconds(*d.appearAfterMs));
        m_entries.push_back({std::move(d), std::move(state)});
    }
}

std::shared_ptr<firewire::CSimulatedCamcorder> CSimulationProvider::Camcorder(const std::string& devicePath) const {
    for (const Entry& e : m_entries)
        if (e.device.devicePath == devicePath && e.state->camcorder) return e.state->camcorder;
    return nullptr;
}

void CSimulationProvider::ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) {
    m_plugs->ApplyDue();
    for (const Entry& e : m_entries) {
        if (e.device.category != category || e.state->gone) continue;
        devices->emplace_back(new CSimulatedMoniker(e.device, e.state));
    }
}

void InstallDeviceProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* path = std::getenv(kSimulationVariable);
        if (!path || !*path) return;
        std::vector<SimulatedDevice> devices;
        std::string error;
        if (!LoadSimulationFile(path, &devices, &error)) {
            // Whoever names a file wants its cameras, so why they are missing is
            // told plainly, not only in the trace.
            std::fprintf(stderr, "%s: the simulation file %s is not used: %s\n", program_invocation_short_name, path,
                         error.c_str());
            DebugTracef("simulation: %s not used: %s\n", path, error.c_str());
            return;
        }
        auto provider = std::make_shared<CSimulationProvider>(std::move(devices));
        AddDeviceChangeSource(provider->Plugs());
        DeviceProviders::Add(std::move(provider));
    });
    // The machine's own cameras come after the simulated ones.
    v4l2::InstallV4l2DeviceProvider();
    dv::InstallDvDeviceProvider();
}

}  // namespace platform::capture
