#pragma once
// The Dashboard's commands carried to the real command layer; the mount's
// version comes from g_swivelrig_version.
//
// Thread rule: GUI thread only. Lock rule: none of its own.
#include "dashboard/IDashboardCommands.h"

class PanTiltZoomWrapper;

class PtzDashboardCommands : public IDashboardCommands {
public:
    explicit PtzDashboardCommands(PanTiltZoomWrapper& ptz) : m_ptz(ptz) {}

    void ZoomStart(int direction) override;
    void ZoomStop() override;
    void ZoomStopAfterOneStep() override;
    void ZoomHome() override;
    std::string GetZoomText() override;
    void SetDigitalZoom(float factor) override;
    float GetDigitalZoom() override;
    void FocusNear() override;
    void FocusFar() override;
    void FocusStop() override;
    void SetAutoFocus(bool on) override;
    void SetRecord(bool on) override;
    bool GetAutoFocusState() override;
    int GetRecordState() override;
    bool HasFocusControl() override;
    bool HasDeviceZoom() override;
    bool IsFireWireZoomActive() override;
    bool CanPanTilt() override;
    void PanLeft(int step) override;
    void PanRight(int step) override;
    void TiltUp(int step) override;
    void TiltDown(int step) override;
    void PanTiltHome() override;
    void PadMove(int dx, int dy) override;
    void AimBy(int dx, int dy) override;
    void MoveTo(int x, int y) override;
    void GetPanTiltPosition(int& x, int& y) override;
    std::string MountVersion() override;
    bool IsAutoFraming() override;
    PresetResult StorePreset(int number) override;
    PresetResult RecallPreset(int number) override;

private:
    PanTiltZoomWrapper& m_ptz;
};
