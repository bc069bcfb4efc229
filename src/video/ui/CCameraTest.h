#pragma once
// The camera test window (dialog 131): the live preview of the capture graph
// and the camera's own settings. The device dialog runs one modally to try a
// camera; the main window keeps a persistent one, created hidden, as the
// preview of the loaded camera, which Close only hides.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message/MessageBox.h"
#include "platform/ui/CDialog.h"
#include "video/DeviceRecord.h"

class PanTiltZoomWrapper;
class dshow;

class CVideoDisplay;
class CPreviewSurface;

inline constexpr int IDD_CAMERA_TEST = 131;
inline constexpr int IDC_CAMERA_SETTINGS = 1005;
inline constexpr int IDC_VISTRELO_SETTINGS = 1007;
inline constexpr int IDR_CAMERA_SETTINGS_MENU = 132;
inline constexpr int kFirstSettingsSlot = 32780;
inline constexpr int kSettingsSlots = 10;
// FitToVideo: the window is this much wider and higher than the video, and never narrower than the minimum.
inline constexpr int kFitExtraWidth = 40;
inline constexpr int kFitExtraHeight = 90;
inline constexpr int kFitMinimumWidth = 350;
// Room kept for the window manager's title bar and borders while they are not known yet
// (before the window was first shown, or on a platform without frames).
inline constexpr QSize kFrameAllowance{16, 40};

class CCameraTest : public platform::ui::CDialog {
public:
    explicit CCameraTest(bool persistent, QWidget* parent = nullptr);
    ~CCameraTest() override;

    // Builds the window hidden (the persistent window).
    bool Create();
    void SetDevice(const DeviceRecord& record);
    const DeviceRecord& Device() const { return m_device; }
    // Null detaches the graph and stops drawing the preview.
    void SetGraph(dshow* graph);
    void SetPanTiltZoom(PanTiltZoomWrapper* ptz) { m_ptz = ptz; }
    // Receives WM_REFRESH_ZOOM_TEXT after a settings page rebuilt the graph.
    void SetNotifyWindow(platform::HWND parent) { m_notify = parent; }
    bool StartPreview();
    // Sizes the window for the video, but never past the work area: a larger
    // video is drawn scaled down in the preview host instead.
    void FitToVideo(int width, int height);
    void SetCaption(const std::string& text);
    // "Vistrelo Settings" runs this when a pan/tilt/zoom layer is attached: by
    // default the output settings dialog with its After-OK steps (RunVistreloSettings).
    void SetSettingsHandler(std::function<void(CCameraTest&)> handler) { m_settingsHandler = std::move(handler); }
    dshow* Graph() const { return m_graph; }
    PanTiltZoomWrapper* PanTiltZoom() const { return m_ptz; }
    // After the graph was rebuilt: reads the output size, fits and re-centres
    // the preview and posts WM_REFRESH_ZOOM_TEXT to the notify window.
    void RefitPreview();

    // The texts given to the settings menu's slots when it was last shown.
    const std::vector<std::string>& SlotTexts() const { return m_slotTexts; }
    CVideoDisplay* PreviewHost() const { return m_host; }
    CPreviewSurface* PreviewSurface() const { return m_surface; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override { Finish(platform::IDOK); }
    void OnCancel() override { Finish(platform::IDCANCEL); }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Finish(int result);
    void ShowSettingsMenu();
    void RunSlot(int slot);
    // Moves the buttons and sizes the host for a new client size.
    void FollowClientSize(QSize size);
    void CentrePreview();
    // Shrinks and moves the window, only as far as needed, to lie inside the work area.
    void KeepInsideWorkArea();
    QSize FrameExtra() const;

    const bool m_persistent;
    std::vector<std::string> m_slotTexts;
    DeviceRecord m_device{"", "", -1, -1};
    dshow* m_graph = nullptr;
    PanTiltZoomWrapper* m_ptz = nullptr;
    platform::HWND m_notify = nullptr;
    CVideoDisplay* m_host = nullptr;  // child widget, owned by Qt
    CPreviewSurface* m_surface = nullptr;  // child of the host, owned by Qt
    QSize m_lastClient;
    int m_videoWidth = 0, m_videoHeight = 0;
    std::function<void(CCameraTest&)> m_settingsHandler;
};
