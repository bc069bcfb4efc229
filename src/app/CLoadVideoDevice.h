#pragma once
// The device dialog (dialog 130): the user picks the camera to load (camera
// mode) or the FireWire camcorder that serves optical zoom (zoom-device
// mode). A worker thread collects the list, so the dialog opens at once; it
// changes the controls only through synchronous messages to the dialog,
// which the dialog's own thread carries out. A camera plugged in or out
// while the dialog is open collects the list again, keeping the highlighted
// device where it is still there. "Test this camera" opens a live preview of
// the highlighted device.
//
// Thread rule: the dialog on the GUI thread; the list collector on its own
// worker thread, reaching the dialog only through the process-wide handle.
// Lock rule: none; the process-wide handle is atomic.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/ui/CDialog.h"
#include "video/DeviceRecord.h"

class PanTiltZoomWrapper;

inline constexpr int IDD_LOAD_VIDEO_DEVICE = 130;
inline constexpr int IDC_DEVICE_LIST = 1000;
inline constexpr int IDC_TEST_CAMERA = 1003;
inline constexpr int IDC_DEVICE_PROMPT = 1023;

class CLoadVideoDevice : public platform::ui::CDialog {
public:
    enum Mode { kCameraMode = 0, kZoomDeviceMode = 1 };

    CLoadVideoDevice(QWidget* parent, int mode);
    ~CLoadVideoDevice() override;

    void SetPanTiltZoom(PanTiltZoomWrapper* ptz) { m_ptz = ptz; }

    // After DoModal() == IDOK: the chosen device; empty and -1 before.
    const std::string& ChosenName() const { return m_chosenName; }
    const std::string& ChosenPath() const { return m_chosenPath; }
    int ChosenIndex() const { return m_chosenIndex; }
    int ChosenType() const { return m_chosenType; }

    // True once the list collector has finished (the dialog is ready or in its no-device state).
    bool Collected() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    struct WorkerState;
    static void CollectDevices(int mode, std::shared_ptr<WorkerState> state);
    void StartCollector();
    // A device came or went: collect the list again, now or when the collector under way is done.
    void Recollect();
    void OnCollected();
    void TestCamera();
    // The record of the selected item, or null (nothing selected, or the no-device item).
    const DeviceRecord* SelectedRecord() const;

    std::thread m_worker;
    std::shared_ptr<WorkerState> m_workerState;
    const int m_mode;
    std::string m_chosenName, m_chosenPath;
    int m_chosenIndex = -1, m_chosenType = -1;
    PanTiltZoomWrapper* m_ptz = nullptr;
    // One entry per list item, in list order: its own copy of the device's record, or none.
    std::vector<std::unique_ptr<DeviceRecord>> m_itemRecords;
    platform::capture::DeviceChangeSubscription m_deviceChanges = 0;
    bool m_recollect = false;    // a change came while the collector ran
    std::string m_keepSelection;  // the path highlighted before the list was collected again
};

// The zoom-device mode of the dialog over `owner`: the camcorder the user
// chose, or nothing when the dialog was cancelled. The options dialog of the
// command layer is handed this.
std::optional<DeviceRecord> PickZoomDevice(QWidget* owner, PanTiltZoomWrapper* ptz);
