#pragma once
// What the Dashboard asks of the pan/tilt/zoom command layer, and the used
// mount's version text, which decides a few of its rules ("1.7", "1.9").
// PtzDashboardCommands carries it to PanTiltZoomWrapper; tests record it.
//
// Thread rule: GUI thread only. Lock rule: the implementation's.
#include <string>

#include "ptz/PtzPreset.h"

class IDashboardCommands {
public:
    virtual ~IDashboardCommands() = default;

    virtual void ZoomStart(int direction) = 0;
    virtual void ZoomStop() = 0;
    virtual void ZoomStopAfterOneStep() = 0;
    virtual void ZoomHome() = 0;
    virtual std::string GetZoomText() = 0;
    virtual void SetDigitalZoom(float factor) = 0;
    virtual float GetDigitalZoom() = 0;

    virtual void FocusNear() = 0;
    virtual void FocusFar() = 0;
    virtual void FocusStop() = 0;
    virtual void SetAutoFocus(bool on) = 0;
    virtual void SetRecord(bool on) = 0;
    virtual bool GetAutoFocusState() = 0;
    // 1 recording, 0 record-pause, -1 unknown.
    virtual int GetRecordState() = 0;
    virtual bool HasFocusControl() = 0;
    virtual bool HasDeviceZoom() = 0;
    virtual bool IsFireWireZoomActive() = 0;

    virtual bool CanPanTilt() = 0;
    virtual void PanLeft(int step) = 0;
    virtual void PanRight(int step) = 0;
    virtual void TiltUp(int step) = 0;
    virtual void TiltDown(int step) = 0;
    virtual void PanTiltHome() = 0;
    virtual void PadMove(int dx, int dy) = 0;
    // By output pixels, x to the right and y downwards (the web page's picture).
    virtual void AimBy(int dx, int dy) = 0;
    virtual void MoveTo(int x, int y) = 0;

    // The digital window's pan and tilt offset (right and up positive); 0, 0 without a command layer.
    virtual void GetPanTiltPosition(int& x, int& y) { x = y = 0; }

    // The used mount's "version" text; empty without one.
    virtual std::string MountVersion() = 0;

    // Presets 1..9 of the loaded camera; none without a command layer that keeps them.
    virtual PresetResult StorePreset(int) { return PresetResult::OutOfRange; }
    virtual PresetResult RecallPreset(int) { return PresetResult::OutOfRange; }

    // Whether the auto-framing is on; none without a command layer that frames.
    virtual bool IsAutoFraming() { return false; }
};
