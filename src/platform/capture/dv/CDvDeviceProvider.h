#pragma once
#include <memory>
#include <string>

#include "platform/capture/dv/IDvBus.h"
#include "platform/media/IDeviceProvider.h"

namespace platform::capture::dv {

// Name given to a camcorder whose configuration ROM names none.
inline constexpr const char* kUnnamedCamcorder = "DV Camcorder";

// Lists the DV camcorders on the FireWire bus as video input devices: the
// friendly name from the unit's configuration ROM, the device path "dv:"
// and the unit's EUI-64 in 16 hexadecimal digits (stable across replugging).
// Thread rule: any thread. Lock rule: none (the bus locks itself).
class CDvDeviceProvider : public IDeviceProvider {
public:
    explicit CDvDeviceProvider(std::shared_ptr<IDvBus> bus) : m_bus(std::move(bus)) {}
    void ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) override;

    static std::string DevicePath(std::uint64_t guid);

private:
    const std::shared_ptr<IDvBus> m_bus;
};

// Adds the machine's FireWire camcorders to the system device enumerator,
// once per process, unless VISTRELO_FIREWIRE is "0".
void InstallDvDeviceProvider();

}  // namespace platform::capture::dv
