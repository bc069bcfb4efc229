#pragma once
#include <atomic>
#include <memory>

#include "platform/firewire/CSimulatedCamcorder.h"

namespace platform::capture {

// What the provider and every filter bound from one simulated device share:
// whether the device has been unplugged, and a camcorder's AV/C side (its
// zoom, focus and tape), so that the filter the pan/tilt/zoom layer binds
// and the one in the capture graph steer the same camcorder.
struct SimulatedDeviceState {
    std::atomic<bool> gone{false};
    std::shared_ptr<firewire::CSimulatedCamcorder> camcorder;  // set once before sharing; DV camcorders only
};

}  // namespace platform::capture
