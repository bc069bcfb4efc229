#pragma once
#include <cstdint>

// The digital window as the command layer holds it: one zoom factor for both
// axes and the pan offsets, positive right and up, in the pixels the scaler
// pans in (camera pixels when it crops first, scaled pixels otherwise).
struct DigitalView {
    float zoom = 1.0f;
    std::int32_t panX = 0;
    std::int32_t panY = 0;
};
