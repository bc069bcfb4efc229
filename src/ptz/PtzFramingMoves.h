#pragma once
// The auto-framing's device steps carried out by the command layer, as the
// Dashboard's keys and buttons would: pan and tilt steps (the digital window
// while it has room, else the mount), and a click of zoom in or out (the
// optical zoom's own shortest step).
//
// Thread rule: the user-interface thread. Lock rule: none of its own.
#include "framing/DeviceFramingStepper.h"

class PanTiltZoomWrapper;

class PtzFramingMoves : public IFramingMoves {
public:
    explicit PtzFramingMoves(PanTiltZoomWrapper& ptz) : m_ptz(ptz) {}
    void Pan(int step) override;
    void Tilt(int step) override;
    void ZoomStep(int direction) override;

private:
    PanTiltZoomWrapper& m_ptz;
};
