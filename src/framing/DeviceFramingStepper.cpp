#include "framing/DeviceFramingStepper.h"

#include <algorithm>
#include <cmath>

namespace {

int StepFor(float share) {
    return std::clamp(static_cast<int>(std::lround(std::fabs(share) * kDeviceStepPerShare)), 1, kDeviceMaxStep);
}

}  // namespace

void DeviceFramingStepper::Step(const DeviceOffsets& offsets) {
    if (!offsets.following) return;
    if (std::fabs(offsets.dx) > kDeviceDeadBand) m_moves.Pan(offsets.dx > 0 ? StepFor(offsets.dx) : -StepFor(offsets.dx));
    // Down in the picture is a tilt down.
    if (std::fabs(offsets.dy) > kDeviceDeadBand) m_moves.Tilt(offsets.dy > 0 ? -StepFor(offsets.dy) : StepFor(offsets.dy));
    if (offsets.size < kDeviceZoomInBelow) m_moves.ZoomStep(1);
    else if (offsets.size >= kDeviceZoomOutFrom) m_moves.ZoomStep(0);
}
