#pragma once
// The Dashboard: a small borderless top-most panel drawn from bitmaps at the
// bottom right of the desktop. Its skinned buttons, pan/tilt pad, keys and
// mouse wheel become calls on the pan/tilt/zoom command layer; it keeps the
// buttons in step with what the camera and the mount can do, publishes
// RemoteStatus for the web server every 500 ms, and carries out the web
// server's commands, which arrive as its private messages.
//
// Thread rule: GUI thread only; other threads reach it only by messages to
// GetSafeHwnd(). Lock rule: none of its own (RemoteStatus is published
// through the web server's store, which has its own lock).
#include <QPixmap>
#include <QPoint>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/SnapSettings.h"
#include "platform/ui/CWnd.h"
#include "remote/RemoteStatus.h"
#include "video/DeviceRecord.h"

class CMyButton;
class CMyCheckButton;
class CPanTiltButtion;
class CTextDisplayWnd;
class CTakeSnapshot;
class IDashboardCommands;
class PanTiltZoomWrapper;

// What the main window lends the Dashboard.
struct DashboardLinks {
    platform::HWND mainWindow = nullptr;          // receives the forwarded WM_COMMAND ids
    const DeviceRecord* camera = nullptr;         // the main window's camera record (name "null" when none)
    const std::int32_t* cameraOnlyZoom = nullptr; // the unloaded-but-used-for-zoom flag
    // The current graph's GrabCurrentFrame (mode, &w, &h) -> frame or null; empty/returns null without a graph.
    std::function<std::uint8_t*(int mode, int* width, int* height)> grab;
};

class CZoomPanel : public platform::ui::CWnd {
public:
    // Child ids of the buttons.
    static constexpr int kHideButton = 0;
    static constexpr int kZoomOutButton = 1;
    static constexpr int kZoomInButton = 2;
    static constexpr int kZoomHomeButton = 3;
    static constexpr int kTextBoxId = 4;
    static constexpr int kMenuButton = 5;
    static constexpr int kSnapshotButton = 6;
    static constexpr int kFocusNearButton = 7;
    static constexpr int kFocusFarButton = 8;
    static constexpr int kAutoFocusButton = 9;
    static constexpr int kRecordButton = 10;
    // WM_DASH_MODE's id for the auto-framing (no button of its own): 0 on, 1 off.
    static constexpr int kFramingMode = 11;
    static constexpr int kVideoWindowButton = 11;
    static constexpr int kCameraMenuButton = 12;

    static constexpr int kBackgroundBitmap = 136;
    static constexpr int kCameraMenuBackgroundBitmap = 253;
    static constexpr std::uint32_t kStatusPeriodMs = 500;
    // Key presses closer together than this speed the pan up.
    static constexpr std::uint32_t kAccelerateWithinMs = 501;
    static constexpr int kMaxAcceleratedStep = 20;
    static constexpr int kFixedStep = 10;
    static constexpr const char* kWindowTooltip = "Right click to show system menu.";

    // What tests replace: the millisecond clock of the accelerated step, the
    // mount list of the context menu, and the web server's state.
    struct Environment {
        std::function<std::uint32_t()> clock;
        std::function<int(std::vector<int>&)> listMounts;
        std::function<bool()> serverRunning;
        std::function<int()> serverPort;
        // Hands a drag of the body to the window manager; false where the
        // platform cannot, and the panel moves itself.
        std::function<bool(QWindow*)> systemMove;
    };

    CZoomPanel();
    explicit CZoomPanel(Environment environment);
    ~CZoomPanel() override;  // runs the WM_DESTROY sequence if DestroyPanel was not called

    bool Create(const std::string& title, const DashboardLinks& links, PanTiltZoomWrapper* ptz);
    // The same on any command layer; the caller keeps it alive while the panel uses it.
    bool Create(const std::string& title, const DashboardLinks& links, IDashboardCommands* commands);
    // WM_DESTROY: kill the timer, destroy the children in order, save SnapSettings.
    void DestroyPanel();
    void RefreshZoomText();
    // A global shortcut standing for one of the panel's keys (a virtual-key
    // code of its keyboard table, Shift not held; digits recall presets):
    // the key's press, its auto-repeat or its release, wherever the focus is.
    void ShortcutKey(int vk, bool pressed, bool repeat);
    // The status refresh (the 500 ms timer calls it).
    void RefreshStatus();

    // The parts, for the owner's and the tests' eyes; null once destroyed.
    CMyButton* Button(int id) const;
    CMyCheckButton* CheckButton(int id) const;
    CPanTiltButtion* Pad() const { return m_pad.get(); }
    CTextDisplayWnd* TextBox() const { return m_textBox.get(); }
    CTakeSnapshot* SnapshotDialog() const { return m_snapshotDialog.get(); }
    const remote::RemoteStatus& Status() const { return m_status; }
    bool CameraMenuShown() const { return m_cameraMenuShown != 0; }
    int BackgroundBitmap() const;
    int StepCount() const { return m_stepCount; }
    SnapSettings& Snap() { return m_snap; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCommand(int id) override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateControls();
    void OnButton(platform::WPARAM kind, platform::LPARAM id);
    void OnMode(platform::WPARAM value, platform::LPARAM id);
    void OnPanTilt(platform::WPARAM kind, platform::LPARAM second);
    platform::LRESULT AnswerImage(unsigned char* out);
    platform::LRESULT AnswerPosition();
    void OnDevice(platform::WPARAM loaded);
    // A store or a recall from the keys, the menus or a remote; a refusal is
    // shown beside the panel. Answers the PresetResult.
    platform::LRESULT OnPreset(platform::WPARAM action, platform::LPARAM number);
    bool OnKeyDown(int vk, bool repeat, bool shift);
    bool OnKeyUp(int vk, bool shift);
    void PadLook(int state, int direction);
    void PressedLook(CMyButton* button);
    void NormalLook(CMyButton* button);
    int AcceleratedStep();
    void OpenContextMenu();
    void PostToMain(int command);
    void ShowSnapshotDialog();
    void HideSnapshotDialog();
    bool MountIs(const char* version) const;
    void Activated(bool active);

    const Environment m_environment;

    // The Part's members, in order.
    std::unique_ptr<CMyButton> m_hide;
    std::unique_ptr<CMyButton> m_zoomOut;
    std::unique_ptr<CMyButton> m_zoomIn;
    std::unique_ptr<CMyButton> m_zoomHome;
    std::unique_ptr<CMyButton> m_menu;
    std::unique_ptr<CMyButton> m_snapshot;
    std::unique_ptr<CMyButton> m_cameraMenu;
    std::unique_ptr<CMyButton> m_focusNear;
    std::unique_ptr<CMyButton> m_focusFar;
    std::unique_ptr<CMyButton> m_videoWindow;
    std::unique_ptr<CMyCheckButton> m_autoFocus;
    std::unique_ptr<CMyCheckButton> m_record;
    std::unique_ptr<CPanTiltButtion> m_pad;
    DashboardLinks m_links;
    std::unique_ptr<CTextDisplayWnd> m_textBox;
    SnapSettings m_snap{};
    std::unique_ptr<CTakeSnapshot> m_snapshotDialog;
    remote::RemoteStatus m_status;
    IDashboardCommands* m_commands = nullptr;
    std::uint32_t m_lastStepTime = 0;
    std::int32_t m_stepCount = 1;
    std::uint8_t m_cameraMenuShown = 0;

    // Ours.
    std::unique_ptr<IDashboardCommands> m_ownedCommands;  // the adapter over the real command layer
    QPixmap m_background;
    QPixmap m_cameraMenuBackground;
    int m_paintedBackground = kBackgroundBitmap;
    bool m_created = false;
    bool m_destroyed = false;
    // A press on the body becomes a drag only once the pointer has moved
    // past the drag distance: a window manager given the move at the press
    // of a plain click waits for the next click to end it, and jumps there.
    bool m_pressed = false;
    bool m_dragging = false;  // moving itself, where the platform cannot
    QPoint m_pressAt;         // the pointer at the press, global
    QPoint m_dragGrab;        // pointer minus window position at the press
};
