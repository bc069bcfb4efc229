#pragma once
// The pan/tilt/zoom options dialog (dialog 243), modeless: the zoom method
// (digital, the FireWire camcorder, the mount's camcorder port, which the
// dialog calls "Gantryx", or the USB camera's own controls), the zoom step and the mount's zoom speed, the
// FireWire camcorder that serves optical zoom, and maintenance commands for
// the mount. The main window creates it once, hidden, and shows and hides it;
// "Close", Esc and the close box only hide it.
//
// Thread rule: GUI thread only; the mount's notifications arrive as posted
// WM_SWIVELRIG_NOTIFY messages from the notification thread.
// Lock rule: none.
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/CDialog.h"
#include "video/DeviceRecord.h"

class PanTiltZoomWrapper;

class CSelectZoomMethod : public platform::ui::CDialog {
public:
    // Asks the user for the camcorder that serves optical zoom, in a modal
    // dialog over `owner`; nothing when the user cancels. The program shell
    // owns the device dialog and hands it in.
    using DevicePicker = std::function<std::optional<DeviceRecord>(QWidget* owner, PanTiltZoomWrapper* ptz)>;

    static constexpr int kResourceId = 243;
    // Control ids of the dialog resource.
    static constexpr int kIdDigital = 1053;
    static constexpr int kIdFireWire = 1055;
    static constexpr int kIdGantryx = 1056;
    static constexpr int kIdSpeedLabel = 1057;
    static constexpr int kIdCamera = 1058;
    static constexpr int kIdZoomDevice = 1067;
    static constexpr int kIdSelectDevice = 1068;
    static constexpr int kIdMountCommands = 1069;
    static constexpr int kIdStep = 1070;
    static constexpr int kIdSpeed = 1071;
    // The mount client's notification slot of this dialog (slot 0 is the command layer's).
    static constexpr int kMountNotifySlot = 1;

    explicit CSelectZoomMethod(QWidget* owner = nullptr);
    ~CSelectZoomMethod() override;

    void SetPanTiltZoom(PanTiltZoomWrapper* ptz) { m_ptz = ptz; }
    // Without a picker "Select Device" does nothing.
    void SetDevicePicker(DevicePicker picker) { m_pickDevice = std::move(picker); }
    // Brings the controls in line with the command layer; the main window
    // calls it before it shows the dialog.
    void Refresh();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnDigital();
    void OnFireWire();
    void OnGantryx();
    void OnCamera();
    void OnStepChanged();
    void OnSpeedChanged();
    void OnMountCommand();
    void OnSelectDevice();
    void OnMountNotify(int status, int handle);
    void FillMountCommands(const std::string& version);
    void SelectStep(int entry);
    void SelectSpeed(int entry);
    void EnableSpeed(bool enabled);
    void UncheckMethods();
    // The used mount reported this version: the mount with a zoom speed.
    static bool MountIsSpeedModel();

    PanTiltZoomWrapper* m_ptz = nullptr;
    DevicePicker m_pickDevice;
};
