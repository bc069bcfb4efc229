#pragma once
#include <atomic>
#include <memory>

#include "platform/capture/SimulatedCameraMotion.h"
#include "platform/firewire/CSimulatedCamcorder.h"

namespace platform::capture {

class CSimulatedPlugs;

// What the provider and every filter bound from one simulated device share:
// whether the device is unplugged now and whether it has ever disappeared
// (it does so once), the schedule that plugs it in again, and a camcorder's
// AV/C side (its zoom, focus and tape) or a webcam's own pan, tilt and zoom,
// so that the filter the pan/tilt/zoom layer binds and the one in the
// capture graph steer the same device.
struct SimulatedDeviceState {
    std::atomic<bool> gone{false};
    std::atomic<bool> disappeared{false};
    std::weak_ptr<CSimulatedPlugs> plugs;  // set once before sharing; the provider owns the schedule
    std::shared_ptr<firewire::CSimulatedCamcorder> camcorder;  // set once before sharing; DV camcorders only
    std::shared_ptr<SimulatedCameraMotion> motion;              // set once before sharing; webcams that move only
};

}  // namespace platform::capture
