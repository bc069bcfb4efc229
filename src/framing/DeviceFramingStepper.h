#pragma once
// Auto-framing with a mount or an optical zoom: every step (the Dashboard's
// pace, kDeviceStepMs) it turns where the framing wants the picture, as the
// frame path last saw it, into at most one pan, one tilt and one zoom step
// of the command layer, the same steps a user's keys and buttons make. A
// dead band keeps the camera still for small offsets.
//
// Thread rule: the user-interface thread. Lock rule: none.
#include "framing/DeviceOffsets.h"

// One step of the mount or the optical zoom at most this often.
inline constexpr unsigned kDeviceStepMs = 500;
// Offsets smaller than this share of the picture's height move nothing.
inline constexpr float kDeviceDeadBand = 0.08f;
// A pan or tilt step per this share of the picture's height, up to the keys' largest step.
inline constexpr float kDeviceStepPerShare = 40.0f;
inline constexpr int kDeviceMaxStep = 20;
// The crop the framing wants, as a share of the whole picture: below the
// first the camera zooms in a step, from the second on it zooms out.
inline constexpr float kDeviceZoomInBelow = 0.75f;
inline constexpr float kDeviceZoomOutFrom = 0.98f;

class IFramingMoves {
public:
    virtual ~IFramingMoves() = default;
    virtual void Pan(int step) = 0;   // positive to the right
    virtual void Tilt(int step) = 0;  // positive upward
    virtual void ZoomStep(int direction) = 0;  // 1 in, 0 out
};

class DeviceFramingStepper {
public:
    explicit DeviceFramingStepper(IFramingMoves& moves) : m_moves(moves) {}
    void Step(const DeviceOffsets& offsets);

private:
    IFramingMoves& m_moves;
};
