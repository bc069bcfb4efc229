#pragma once
#include <memory>
#include <vector>

#include "platform/capture/CSimulatedPlugs.h"
#include "platform/capture/SimulatedDeviceState.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/IDeviceProvider.h"

namespace platform::capture {

// Lists the devices of a simulation file, less those unplugged now (gone,
// or not yet plugged in: see CSimulatedPlugs).
// Thread rule: any thread.
// Lock rule: none; the device list is fixed, the states are atomic and each camcorder locks itself.
class CSimulationProvider : public IDeviceProvider {
public:
    explicit CSimulationProvider(std::vector<SimulatedDevice> devices);
    void ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) override;

    // The AV/C side of the DV camcorder with this device path, for tests and
    // tools to drive its clock and read the commands it received; null for
    // any other device.
    std::shared_ptr<firewire::CSimulatedCamcorder> Camcorder(const std::string& devicePath) const;
    // The devices' comings and goings, for the news of device changes.
    const std::shared_ptr<CSimulatedPlugs>& Plugs() const { return m_plugs; }

private:
    struct Entry {
        SimulatedDevice device;
        std::shared_ptr<SimulatedDeviceState> state;
    };
    std::vector<Entry> m_entries;
    const std::shared_ptr<CSimulatedPlugs> m_plugs = std::make_shared<CSimulatedPlugs>();
};

// Adds the simulated devices of the file named by VISTRELO_SIMULATION to the
// system device enumerator, once per process; without the variable (or with
// a file that does not parse, which goes to the debug trace) there are none.
// The machine's V4L2 cameras and FireWire camcorders follow them (see
// CV4l2DeviceProvider and CDvDeviceProvider).
void InstallDeviceProviders();

}  // namespace platform::capture
