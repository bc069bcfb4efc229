#include "dashboard/PtzDashboardCommands.h"

#include "mount/MountClient.h"
#include "ptz/PanTiltZoomWrapper.h"

// Every manual zoom or pan pauses the auto-framing before it moves the
// picture, so that the framing does not undo it on the next frame.
void PtzDashboardCommands::ZoomStart(int direction) {
    m_ptz.PauseFraming();
    m_ptz.ZoomStart(direction);
}
void PtzDashboardCommands::ZoomStop() {
    m_ptz.PauseFraming();  // counted from the release of a held button
    m_ptz.ZoomStop();
}
void PtzDashboardCommands::ZoomStopAfterOneStep() { m_ptz.ZoomStopAfterOneStep(); }
void PtzDashboardCommands::ZoomHome() {
    m_ptz.PauseFraming();
    m_ptz.ZoomHome();
}

std::string PtzDashboardCommands::GetZoomText() {
    // Zero-filled, so the conversion to std::string finds a terminator even when the wrapper
    // writes nothing.
    char text[kZoomTextSize] = {};
    m_ptz.GetZoomText(text, sizeof text);
    return text;
}

void PtzDashboardCommands::SetDigitalZoom(float factor) {
    m_ptz.PauseFraming();
    m_ptz.SetDigitalZoom(factor);
}

float PtzDashboardCommands::GetDigitalZoom() {
    // Stays 0 if the wrapper leaves its argument alone.
    float factor = 0;
    m_ptz.GetDigitalZoom(factor);
    return factor;
}

void PtzDashboardCommands::FocusNear() { m_ptz.FocusNear(); }
void PtzDashboardCommands::FocusFar() { m_ptz.FocusFar(); }
void PtzDashboardCommands::FocusStop() { m_ptz.FocusStop(); }
void PtzDashboardCommands::SetAutoFocus(bool on) { m_ptz.SetAutoFocus(on); }
void PtzDashboardCommands::SetRecord(bool on) { m_ptz.SetRecord(on); }
bool PtzDashboardCommands::GetAutoFocusState() { return m_ptz.GetAutoFocusState(); }

int PtzDashboardCommands::GetRecordState() {
    // The preset -1 is the interface's value for an unknown state and survives a query that sets
    // nothing.
    int state = -1;
    m_ptz.GetRecordState(state);
    return state;
}

bool PtzDashboardCommands::HasFocusControl() { return m_ptz.HasFocusControl(); }
bool PtzDashboardCommands::HasDeviceZoom() { return m_ptz.HasDeviceZoom(); }
bool PtzDashboardCommands::IsFireWireZoomActive() { return m_ptz.IsFireWireZoomActive(); }
bool PtzDashboardCommands::CanPanTilt() { return m_ptz.CanPanTilt(); }
void PtzDashboardCommands::PanLeft(int step) {
    m_ptz.PauseFraming();
    m_ptz.PanLeft(step);
}
void PtzDashboardCommands::PanRight(int step) {
    m_ptz.PauseFraming();
    m_ptz.PanRight(step);
}
void PtzDashboardCommands::TiltUp(int step) {
    m_ptz.PauseFraming();
    m_ptz.TiltUp(step);
}
void PtzDashboardCommands::TiltDown(int step) {
    m_ptz.PauseFraming();
    m_ptz.TiltDown(step);
}
void PtzDashboardCommands::PanTiltHome() {
    m_ptz.PauseFraming();
    m_ptz.PanTiltHome();
}
void PtzDashboardCommands::PadMove(int dx, int dy) {
    m_ptz.PauseFraming();
    m_ptz.PadMove(dx, dy);
}
void PtzDashboardCommands::AimBy(int dx, int dy) {
    m_ptz.PauseFraming();
    m_ptz.AimBy(dx, dy);
}
void PtzDashboardCommands::MoveTo(int x, int y) {
    m_ptz.PauseFraming();
    m_ptz.MoveTo(x, y);
}
void PtzDashboardCommands::GetPanTiltPosition(int& x, int& y) {
    x = m_ptz.PanX();
    y = m_ptz.PanY();
}
bool PtzDashboardCommands::IsAutoFraming() { return m_ptz.Framing().IsEnabled(); }
std::string PtzDashboardCommands::MountVersion() { return g_swivelrig_version.Get(); }

PresetResult PtzDashboardCommands::StorePreset(int number) { return m_ptz.StorePreset(number); }

PresetResult PtzDashboardCommands::RecallPreset(int number) { return m_ptz.RecallPreset(number); }
