#pragma once
#include <memory>
#include <string>

#include "platform/media/IDeviceProvider.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::capture::v4l2 {

using platform::v4l2::IV4l2System;

// Environment variable that hides the machine's V4L2 cameras ("0"), for a
// test run on a machine whose webcam must not show up in device lists.
inline constexpr const char* kV4l2Variable = "VISTRELO_V4L2";
// Card label of the program's own loopback output devices ("Vistrelo",
// "Vistrelo 2", ...), which are never offered as a camera.
inline constexpr const char* kOwnLoopbackLabel = "Vistrelo";

// Lists the V4L2 video capture nodes as video input devices: single-planar
// capture with streaming; metadata, output and multi-planar nodes and our
// own loopback devices are left out. The friendly name is the card name,
// the device path the node's first /dev/v4l/by-id link, else its first
// by-path link, else the node itself, so a replugged camera is found again.
// Thread rule: any thread. Lock rule: none (the system locks itself).
class CV4l2DeviceProvider : public IDeviceProvider {
public:
    explicit CV4l2DeviceProvider(std::shared_ptr<IV4l2System> system) : m_system(std::move(system)) {}
    void ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) override;

    // True when a node with these capabilities and card name is offered.
    static bool IsCamera(std::uint32_t capabilities, const std::string& card);

private:
    const std::shared_ptr<IV4l2System> m_system;
};

// Adds the machine's V4L2 cameras to the system device enumerator, once per
// process, unless VISTRELO_V4L2 is "0".
void InstallV4l2DeviceProvider();

}  // namespace platform::capture::v4l2
