#include "dashboard/CZoomPanel.h"

#include <QWindow>
#include <cmath>

#include "dashboard/CMyButton.h"
#include "dashboard/CMyCheckButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/DashboardBitmaps.h"
#include "dashboard/PtzDashboardCommands.h"
#include "dashboard/ZoomPanelShared.h"
#include "mount/ListMountHandles.h"
#include "platform/kernel/Tick.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "remote/RemoteLinks.h"
#include "remote/simple_http_server.h"
#include "snapshot/ui/CTakeSnapshot.h"
#include "store/SettingsStore.h"

using namespace dashboard;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// Used when the background picture is missing, so the panel keeps its size.
constexpr QSize kPanelSize{136, 114};
constexpr int kRightInset = 1;
constexpr int kBottomInset = 30;
constexpr QPoint kPadAt{5, 18};
constexpr int kStatusTimerId = 1;  // the message layer takes no timer 0

// One row of data per push button: resource ids of its five pictures, its position inside the
// panel, and whether its shape is rectangular. The initialisers are positional, so a new field or
// a changed order affects every row below.
struct PushSpec {
    int id;
    const char* tooltip;
    int normal, pressed, hover, mask, disabled;
    int x, y;
    bool rectangular;
};

// Bitmaps in the order normal, pressed, hover, mask, disabled.
constexpr PushSpec kHideSpec{CZoomPanel::kHideButton, "Hide this window", 137, 138, 138, 137, 137, 123, 4, true};
constexpr PushSpec kVideoSpec{CZoomPanel::kVideoWindowButton, "Show Video Window", 271, 272, 272, 271, 271, 111, 4, true};
constexpr PushSpec kZoomOutSpec{CZoomPanel::kZoomOutButton, "- key zooms out", 139, 140, 139, 167, 139, 66, 24, false};
constexpr PushSpec kZoomInSpec{CZoomPanel::kZoomInButton, "+ key zooms in", 141, 142, 141, 170, 141, 101, 24, false};
constexpr PushSpec kZoomHomeSpec{CZoomPanel::kZoomHomeButton, "End key returns zoom to starting position",
                                 145, 146, 145, 168, 145, 90, 27, false};
constexpr PushSpec kMenuSpec{CZoomPanel::kMenuButton, "Menu", 155, 156, 155, 155, 155, 2, 3, true};
constexpr PushSpec kSnapshotSpec{CZoomPanel::kSnapshotButton, "Snapshot", 157, 158, 157, 157, 157, 37, 80, true};
constexpr PushSpec kFocusNearSpec{CZoomPanel::kFocusNearButton, "Focus to near direction",
                                  159, 160, 159, 165, 161, 65, 68, false};
constexpr PushSpec kFocusFarSpec{CZoomPanel::kFocusFarButton, "Focus to infinite direction",
                                 162, 163, 162, 166, 164, 100, 68, false};
// Sits at (11, 80), the same spot as the record toggle. Only one of the two is meant to show, and
// RefreshStatus swaps them.
constexpr PushSpec kCameraMenuSpec{CZoomPanel::kCameraMenuButton, "Cendrith Camera Menu",
                                   157, 158, 157, 157, 157, 11, 80, true};

// The check button counterpart of PushSpec. It has a text for each state and four pictures, with
// no hover picture.
struct CheckSpec {
    int id;
    const char* uncheckedText;
    const char* checkedText;
    int unchecked, checked, mask, disabled;
    int x, y;
    bool rectangular;
};

// Bitmaps in the order unchecked, checked, mask, disabled.
constexpr CheckSpec kAutoFocusSpec{CZoomPanel::kAutoFocusButton, "Adjust Focus Manually",
                                   "Adjust Focus Automatically", 171, 172, 174, 173, 90, 72, false};
constexpr CheckSpec kRecordSpec{CZoomPanel::kRecordButton, "Record to tape", "Recording to tape...",
                                175, 176, 175, 177, 11, 80, true};

std::unique_ptr<CMyButton> MakeButton(platform::ui::CWnd* parent, const PushSpec& spec) {
    auto button = std::make_unique<CMyButton>(spec.tooltip);
    button->Create(parent, spec.normal, spec.pressed, spec.hover, spec.mask, spec.disabled, spec.x, spec.y, spec.id,
                   spec.rectangular);
    return button;
}

std::unique_ptr<CMyCheckButton> MakeCheck(platform::ui::CWnd* parent, const CheckSpec& spec) {
    auto button = std::make_unique<CMyCheckButton>(spec.uncheckedText, spec.checkedText);
    button->Create(parent, spec.unchecked, spec.checked, spec.mask, spec.disabled, spec.x, spec.y, spec.id,
                   spec.rectangular);
    return button;
}

CZoomPanel::Environment WithDefaults(CZoomPanel::Environment environment) {
    if (!environment.clock) environment.clock = [] { return platform::GetTickCount(); };
    if (!environment.listMounts) environment.listMounts = [](std::vector<int>& handles) { return ListMountHandles(handles); };
    if (!environment.serverRunning) environment.serverRunning = [] { return remote::simple_http_server::IsRunning(); };
    if (!environment.serverPort)
        environment.serverPort = [] { return static_cast<int>(remote::simple_http_server::ListeningPort()); };
    if (!environment.systemMove) environment.systemMove = [](QWindow* window) { return window && window->startSystemMove(); };
    return environment;
}

}  // namespace

CZoomPanel::CZoomPanel() : CZoomPanel(Environment{}) {}

CZoomPanel::CZoomPanel(Environment environment)
    : m_environment(WithDefaults(std::move(environment))) {}

CZoomPanel::~CZoomPanel() {
    // DestroyPanel has its own guard, so nothing happens a second time if WM_DESTROY already ran
    // it.
    if (m_created) DestroyPanel();
}

// Wraps the real command layer in an adapter that the panel owns. With a null ptz the panel is
// still created but has no commands, and the handlers that need them return early.
bool CZoomPanel::Create(const std::string& title, const DashboardLinks& links, PanTiltZoomWrapper* ptz) {
    if (ptz) m_ownedCommands = std::make_unique<PtzDashboardCommands>(*ptz);
    return Create(title, links, m_ownedCommands.get());
}

bool CZoomPanel::Create(const std::string& title, const DashboardLinks& links, IDashboardCommands* commands) {
    if (m_created) return false;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QString::fromStdString(title));
    setWindowIcon(platform::ui::LoadIconResource(platform::ui::kProgramIconId));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QString::fromUtf8(kWindowTooltip));

    m_background = LoadDashboardPicture(kBackgroundBitmap, devicePixelRatioF());
    m_cameraMenuBackground = LoadDashboardPicture(kCameraMenuBackgroundBitmap, devicePixelRatioF());
    const QSize size = m_background.isNull() ? kPanelSize : m_background.deviceIndependentSize().toSize();
    setFixedSize(size);
    const QRect work = platform::ui::Desktop().WorkArea();
    move(work.x() + work.width() - size.width() - kRightInset, work.y() + work.height() - size.height() - kBottomInset);

    CreateControls();

    m_links = links;
    m_commands = commands;
    SetTimer(kStatusTimerId, kStatusPeriodMs);

    LoadSnapSettings(m_snap);
    auto grab = m_links.grab;
    m_snapshotDialog = std::make_unique<CTakeSnapshot>(
        m_snap,
        [grab](int mode, int* width, int* height) -> std::uint8_t* { return grab ? grab(mode, width, height) : nullptr; },
        this);
    m_snapshotDialog->Create();

    m_status = remote::RemoteStatus{0, 0, 100, 0, 0, 0};
    remote::PublishRemoteStatus(m_status);
    remote::PublishDashboardWindow(GetSafeHwnd());

    m_lastStepTime = m_environment.clock();
    m_stepCount = 1;
    m_created = true;
    return true;
}

void CZoomPanel::CreateControls() {
    m_hide = MakeButton(this, kHideSpec);
    m_videoWindow = MakeButton(this, kVideoSpec);
    m_zoomOut = MakeButton(this, kZoomOutSpec);
    m_zoomIn = MakeButton(this, kZoomInSpec);
    m_zoomHome = MakeButton(this, kZoomHomeSpec);
    m_textBox = std::make_unique<CTextDisplayWnd>();
    m_textBox->Create(this, kTextBoxRect, kTextBoxId, kTextBackground, kTextColourCreated, kTextBackground);
    m_menu = MakeButton(this, kMenuSpec);
    m_snapshot = MakeButton(this, kSnapshotSpec);
    // Snapshot and focus start disabled. Snapshot waits for a WM_DASH_DEVICE message with value 1,
    // and the focus controls wait for RefreshStatus to find focus control.
    m_snapshot->SetDisabled(true);
    m_focusNear = MakeButton(this, kFocusNearSpec);
    m_focusNear->SetDisabled(true);
    m_focusFar = MakeButton(this, kFocusFarSpec);
    m_focusFar->SetDisabled(true);
    m_autoFocus = MakeCheck(this, kAutoFocusSpec);
    m_autoFocus->SetDisabled(true);
    // Checked stands for automatic focus, which agrees with the near and far buttons being
    // disabled at the start.
    m_autoFocus->SetChecked(1);
    m_record = MakeCheck(this, kRecordSpec);
    m_cameraMenu = MakeButton(this, kCameraMenuSpec);
    m_cameraMenu->hide();
    m_pad = std::make_unique<CPanTiltButtion>();
    m_pad->Create(this, kPadAt.x(), kPadAt.y());
}

void CZoomPanel::DestroyPanel() {
    // WM_DESTROY and the destructor can both lead here; the flag lets only the first one through.
    if (!m_created || m_destroyed) return;
    m_destroyed = true;
    // The timer stops first, so no new ticks are asked for while the children are being removed.
    KillTimer(kStatusTimerId);
    m_hide.reset();
    m_zoomOut.reset();
    m_zoomIn.reset();
    m_zoomHome.reset();
    m_textBox.reset();
    m_menu.reset();
    m_snapshot.reset();
    m_videoWindow.reset();
    m_focusNear.reset();
    m_focusFar.reset();
    m_autoFocus.reset();
    m_record.reset();
    m_cameraMenu.reset();
    m_pad.reset();
    m_snapshotDialog.reset();
    SaveSnapSettings(m_snap);
    // The web server must not send to a window that is gone.
    if (remote::DashboardWindow() == GetSafeHwnd()) remote::PublishDashboardWindow(nullptr);
    // Messages that still arrive now stop at the command checks. An owned adapter lives on until
    // the panel object itself is deleted.
    m_commands = nullptr;
}

// Gives null for an unknown id, for the ids of the text box and the two check buttons, and for a
// known button before Create or after DestroyPanel.
CMyButton* CZoomPanel::Button(int id) const {
    switch (id) {
    case kHideButton: return m_hide.get();
    case kZoomOutButton: return m_zoomOut.get();
    case kZoomInButton: return m_zoomIn.get();
    case kZoomHomeButton: return m_zoomHome.get();
    case kMenuButton: return m_menu.get();
    case kSnapshotButton: return m_snapshot.get();
    case kFocusNearButton: return m_focusNear.get();
    case kFocusFarButton: return m_focusFar.get();
    case kVideoWindowButton: return m_videoWindow.get();
    case kCameraMenuButton: return m_cameraMenu.get();
    default: return nullptr;
    }
}

CMyCheckButton* CZoomPanel::CheckButton(int id) const {
    if (id == kAutoFocusButton) return m_autoFocus.get();
    if (id == kRecordButton) return m_record.get();
    return nullptr;
}

// False without a command layer, so callers then fall back to the ordinary layout and background.
bool CZoomPanel::MountIs(const char* version) const {
    return m_commands && m_commands->MountVersion() == version;
}

int CZoomPanel::BackgroundBitmap() const {
    return MountIs(kVersionCameraMenu) ? kCameraMenuBackgroundBitmap : kBackgroundBitmap;
}
// ---------------------------------------------------------------- refreshes

void CZoomPanel::RefreshZoomText() {
    if (!m_textBox || !m_commands) return;
    m_textBox->SetText(m_commands->GetZoomText());
}

void CZoomPanel::RefreshStatus() {
    if (!m_commands) return;
    IDashboardCommands& commands = *m_commands;

    if (m_autoFocus && m_focusNear && m_focusFar) {
        if (commands.HasFocusControl()) {
            const int automatic = commands.GetAutoFocusState() ? 1 : 0;
            m_autoFocus->SetDisabled(false);
            if (m_autoFocus->IsChecked() != automatic) m_autoFocus->SetChecked(automatic);
            m_focusNear->SetDisabled(automatic != 0);
            m_focusFar->SetDisabled(automatic != 0);
        } else {
            m_autoFocus->SetDisabled(true);
            m_focusNear->SetDisabled(true);
            m_focusFar->SetDisabled(true);
        }
    }

    if (m_record && m_cameraMenu) {
        if (commands.IsFireWireZoomActive() || MountIs(kVersionFocusAndRecord)) {
            if (m_record->isHidden()) m_record->show();
            if (m_cameraMenuShown) {
                m_cameraMenu->hide();
                m_cameraMenuShown = 0;
                update();
            }
            switch (commands.GetRecordState()) {
            case -1:
                m_record->SetDisabled(true);
                break;
            case 0:
                m_record->SetDisabled(false);
                if (m_record->IsChecked() != 0) m_record->SetChecked(0);
                break;
            case 1:
                if (m_record->IsChecked() != 1) m_record->SetChecked(1);
                break;
            default:
                break;
            }
        } else {
            m_record->SetDisabled(true);
            if (MountIs(kVersionCameraMenu) && !m_cameraMenuShown) {
                m_record->hide();
                m_cameraMenu->show();
                m_cameraMenuShown = 1;
                update();
            }
        }
    }

    if (m_pad) m_pad->SetDisabled(!commands.CanPanTilt());

    // The background follows the mount's version; repaint when it changed.
    const int background = BackgroundBitmap();
    if (background != m_paintedBackground) update();

    const bool deviceZoom = commands.HasDeviceZoom();
    m_status.pantilt = m_pad && !m_pad->IsDisabled() ? 1 : 0;
    m_status.zoom_kind = deviceZoom ? remote::kZoomKindOptical : remote::kZoomKindDigital;
    // Rounded as the zoom text prints it ("%3.0f"), so the web page and the
    // Dashboard read the same number (1.32 is 131.99999 in a float).
    if (!deviceZoom)
        m_status.zoom_percent =
            static_cast<std::int32_t>(std::nearbyint(static_cast<double>(commands.GetDigitalZoom()) * 100.0));
    if (!deviceZoom) m_status.focus = remote::kFocusNone;
    else m_status.focus = m_autoFocus && m_autoFocus->IsChecked() ? remote::kFocusAuto : remote::kFocusManual;
    if (!deviceZoom || !m_record || m_record->IsDisabled()) m_status.rec = remote::kRecNone;
    else m_status.rec = m_record->IsChecked() ? remote::kRecRecording : remote::kRecStopped;
    m_status.snap = m_snapshot && !m_snapshot->IsDisabled() ? 1 : 0;
    remote::PublishRemoteStatus(m_status);
}
