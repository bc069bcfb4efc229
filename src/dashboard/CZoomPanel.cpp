#include "dashboard/CZoomPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/SettingsStore.h"
#include "dashboard/CMyButton.h"
#include "dashboard/CMyCheckButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/DashboardBitmaps.h"
#include "dashboard/DashboardKeys.h"
#include "dashboard/PtzDashboardCommands.h"
#include "dashboard/ZoomPanelMenu.h"
#include "mount/ListMountHandles.h"
#include "platform/kernel/Tick.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "remote/RemoteLinks.h"
#include "remote/simple_http_server.h"
#include "snapshot/JpegFile.h"
#include "snapshot/ui/CTakeSnapshot.h"


using namespace dashboard;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// Used when the background picture is missing, so the panel keeps its size.
constexpr QSize kPanelSize{136, 114};
// The text box: (15, 4) to (110, 13), right and bottom outside.
const QRect kTextBoxRect{QPoint(15, 4), QSize(95, 9)};
constexpr int kRightInset = 1;
constexpr int kBottomInset = 30;
constexpr QPoint kPadAt{5, 18};

constexpr unsigned kTextBackground = 0;
constexpr unsigned kTextColourCreated = 0xC8C8C8;
constexpr unsigned kTextColourInactive = 0xB4B4B4;
constexpr unsigned kTextColourActive = 0xFFFFFF;
constexpr unsigned kAccentInactive = 0;
constexpr unsigned kAccentActive = 0xFF0000;

constexpr int kStatusTimerId = 1;  // the message layer takes no timer 0
constexpr int kGrabOutputSize = 0;
// The largest grabbed frame the image answer encodes: the grab buffer's size.
constexpr std::size_t kLargestImageBytes = 1920u * 1080u * 3u;

// WM_DASH_PANTILT kinds and directions.
constexpr int kKindFixed = 0;
constexpr int kKindPadDrag = 1;
constexpr int kKindAccelerated = 2;
constexpr int kKindSingle = 3;
constexpr int kKindAbsolute = 4;
constexpr int kKindAim = 5;  // the web page's click or drag: output pixels, y downwards
constexpr int kPanLeft = 0;
constexpr int kPanRight = 1;
constexpr int kTiltUp = 2;
constexpr int kTiltDown = 3;
constexpr int kHome = 4;

// WM_DASH_BUTTON kinds (the buttons' three and the web server's remote zoom).
constexpr int kPressed = 1;
constexpr int kReleased = 2;
constexpr int kRemoteZoom = 4;
constexpr int kRemoteZoomOut = 1;
constexpr int kRemoteZoomIn = 2;
constexpr int kRemoteZoomHome = 3;

constexpr const char* kVersionCameraMenu = "1.9";
constexpr const char* kVersionFocusAndRecord = "1.7";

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
constexpr PushSpec kCameraMenuSpec{CZoomPanel::kCameraMenuButton, "Cendrith Camera Menu",
                                   157, 158, 157, 157, 157, 11, 80, true};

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

bool IsArrowOrHome(int vk) {
    switch (vk) {
    case kVkLeft: case kVkNumpad4: case kVkRight: case kVkNumpad6: case kVkUp: case kVkNumpad8:
    case kVkDown: case kVkNumpad2: case kVkHome: case kVkNumpad7:
        return true;
    default:
        return false;
    }
}

}  // namespace

CZoomPanel::CZoomPanel() : CZoomPanel(Environment{}) {}

CZoomPanel::CZoomPanel(Environment environment)
    : m_environment(WithDefaults(std::move(environment))) {}

CZoomPanel::~CZoomPanel() {
    if (m_created) DestroyPanel();
}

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
    m_snapshot->SetDisabled(true);
    m_focusNear = MakeButton(this, kFocusNearSpec);
    m_focusNear->SetDisabled(true);
    m_focusFar = MakeButton(this, kFocusFarSpec);
    m_focusFar->SetDisabled(true);
    m_autoFocus = MakeCheck(this, kAutoFocusSpec);
    m_autoFocus->SetDisabled(true);
    m_autoFocus->SetChecked(1);
    m_record = MakeCheck(this, kRecordSpec);
    m_cameraMenu = MakeButton(this, kCameraMenuSpec);
    m_cameraMenu->hide();
    m_pad = std::make_unique<CPanTiltButtion>();
    m_pad->Create(this, kPadAt.x(), kPadAt.y());
}

void CZoomPanel::DestroyPanel() {
    if (!m_created || m_destroyed) return;
    m_destroyed = true;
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
    m_commands = nullptr;
}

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

bool CZoomPanel::MountIs(const char* version) const {
    return m_commands && m_commands->MountVersion() == version;
}

int CZoomPanel::BackgroundBitmap() const {
    return MountIs(kVersionCameraMenu) ? kCameraMenuBackgroundBitmap : kBackgroundBitmap;
}

// ---------------------------------------------------------------- messages

LRESULT CZoomPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case platform::WM_DASH_BUTTON:
        OnButton(wParam, lParam);
        return 0;
    case platform::WM_DASH_MODE:
        OnMode(wParam, lParam);
        return 0;
    case platform::WM_DASH_PANTILT:
        OnPanTilt(wParam, lParam);
        return 0;
    case platform::WM_DASH_GETIMAGE:
        return AnswerImage(reinterpret_cast<unsigned char*>(lParam));
    case platform::WM_PTZ_CHANGED:
        RefreshZoomText();
        return 0;
    case platform::WM_DASH_DEVICE:
        OnDevice(wParam);
        return 0;
    case platform::WM_DASH_PRESET:
        return OnPreset(wParam, lParam);
    case platform::WM_DASH_POSITION:
        return AnswerPosition();
    case platform::WM_DASH_ZOOMTO:
        // The command layer keeps the factor within its limits when it applies it.
        if (m_commands) m_commands->SetDigitalZoom(static_cast<float>(static_cast<unsigned>(wParam)) / 10.0f);
        RefreshStatus();
        RefreshZoomText();
        return 0;
    case platform::WM_TIMER:
        RefreshStatus();
        return 0;
    case platform::WM_CLOSE:
        hide();
        return 0;
    case platform::WM_DESTROY:
        DestroyPanel();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CZoomPanel::OnButton(WPARAM kind, LPARAM id) {
    if (!m_commands) return;
    IDashboardCommands& commands = *m_commands;
    if (kind == kPressed) {
        switch (id) {
        case kZoomOutButton: commands.ZoomStart(-1); RefreshZoomText(); break;
        case kZoomInButton: commands.ZoomStart(+1); RefreshZoomText(); break;
        case kZoomHomeButton: commands.ZoomHome(); RefreshZoomText(); break;
        case kFocusNearButton: if (m_focusNear && !m_focusNear->IsDisabled()) commands.FocusNear(); break;
        case kFocusFarButton: if (m_focusFar && !m_focusFar->IsDisabled()) commands.FocusFar(); break;
        default: break;
        }
    } else if (kind == kReleased) {
        switch (id) {
        case kHideButton: hide(); break;
        case kZoomOutButton:
        case kZoomInButton: commands.ZoomStop(); RefreshZoomText(); break;
        case kMenuButton: OpenContextMenu(); break;
        case kSnapshotButton: ShowSnapshotDialog(); break;
        // Both releases ask the near button, as the pair is enabled together.
        case kFocusNearButton:
        case kFocusFarButton: if (m_focusNear && !m_focusNear->IsDisabled()) commands.FocusStop(); break;
        case kVideoWindowButton: PostToMain(kMainShowVideoWindow); break;
        // With a "1.9" mount the record toggle opens the camera's own menu.
        case kCameraMenuButton: commands.SetRecord(true); break;
        default: break;
        }
    } else if (kind == kRemoteZoom) {
        switch (id) {
        case kRemoteZoomOut:
        case kRemoteZoomIn:
            commands.ZoomStart(id == kRemoteZoomIn ? +1 : -1);
            if (MountIs(kVersionCameraMenu)) commands.ZoomStopAfterOneStep();
            else commands.ZoomStop();
            RefreshStatus();
            RefreshZoomText();
            break;
        case kRemoteZoomHome:
            commands.ZoomHome();
            RefreshStatus();
            RefreshZoomText();
            break;
        default: break;
        }
    }
}

void CZoomPanel::OnMode(WPARAM value, LPARAM id) {
    if (!m_commands) return;
    if (id == kAutoFocusButton) {
        if (m_focusNear) m_focusNear->SetDisabled(value == 0);
        if (m_focusFar) m_focusFar->SetDisabled(value == 0);
        m_commands->SetAutoFocus(value == 0);
        if (m_focusNear) m_focusNear->Redraw();
        if (m_focusFar) m_focusFar->Redraw();
    } else if (id == kRecordButton) {
        m_commands->SetRecord(value == 0);
    } else if (id == kFramingMode) {
        // The main window switches it, remembers it and tells the user when it cannot.
        PostToMain(value == 0 ? kMainAutoFramingOn : kMainAutoFramingOff);
    }
}

void CZoomPanel::OnPanTilt(WPARAM kind, LPARAM second) {
    if (!m_commands) return;
    IDashboardCommands& commands = *m_commands;
    const auto low = static_cast<std::int16_t>(second & 0xFFFF);
    const auto high = static_cast<std::int16_t>((static_cast<std::uint32_t>(second) >> 16) & 0xFFFF);
    // The web page aims by what the picture shows now, which may already have
    // room to pan (a zoom just applied) before the pad's look catches up on
    // the next status refresh.
    if (kind == kKindAim) {
        if (commands.CanPanTilt()) commands.AimBy(low, high);
        return;
    }
    if (!m_pad || m_pad->IsDisabled()) return;
    if (kind == kKindPadDrag) {
        commands.PadMove(low, high);
        return;
    }
    if (kind == kKindAbsolute) {
        commands.MoveTo(low, high);
        return;
    }
    int step = 0;
    if (kind == kKindFixed) step = kFixedStep;
    else if (kind == kKindSingle) step = 1;
    else if (kind == kKindAccelerated) step = AcceleratedStep();
    else return;
    switch (second) {
    case kPanLeft: commands.PanLeft(step); break;
    case kPanRight: commands.PanRight(step); break;
    case kTiltUp: commands.TiltUp(step); break;
    case kTiltDown: commands.TiltDown(step); break;
    case kHome: commands.PanTiltHome(); break;
    default: break;
    }
}

int CZoomPanel::AcceleratedStep() {
    const std::uint32_t now = m_environment.clock();
    if (now - m_lastStepTime < kAccelerateWithinMs) m_stepCount = std::min(m_stepCount + 1, kMaxAcceleratedStep);
    else m_stepCount = 1;
    m_lastStepTime = now;
    return m_stepCount;
}

LRESULT CZoomPanel::AnswerImage(unsigned char* out) {
    if (!m_snapshot || m_snapshot->IsDisabled() || !out || !m_links.grab) return 0;
    int width = 0, height = 0;
    const std::uint8_t* frame = m_links.grab(kGrabOutputSize, &width, &height);
    if (!frame || width <= 0 || height <= 0) return 0;
    if (static_cast<std::size_t>(width) * 3u * static_cast<std::size_t>(height) > kLargestImageBytes) return 0;
    // The encoder reads the frame as it lies (bottom-up rows, blue first), so
    // neither a copy nor the row flip nor the colour swap is needed; the
    // stream is the same.
    return static_cast<LRESULT>(snapshot::WriteJpegFromFrame(nullptr, out, remote::kImageBufferSize, frame,
                                                             static_cast<std::uint32_t>(width),
                                                             static_cast<std::uint32_t>(height),
                                                             snapshot::kRemoteJpegQuality));
}

void CZoomPanel::OnDevice(WPARAM loaded) {
    if (loaded == 1) {
        if (m_snapshot) m_snapshot->SetDisabled(false);
    } else if (loaded == 0) {
        HideSnapshotDialog();
        if (m_snapshot) m_snapshot->SetDisabled(true);
    }
}

LRESULT CZoomPanel::AnswerPosition() {
    int x = 0, y = 0;
    if (m_commands) m_commands->GetPanTiltPosition(x, y);
    // Packed as WM_DASH_PANTILT's absolute position: pan low, tilt high, each signed 16 bits.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint16_t>(x));
    const auto high = static_cast<std::uint32_t>(static_cast<std::uint16_t>(y));
    return static_cast<LRESULT>(low | high << 16);
}

LRESULT CZoomPanel::OnPreset(WPARAM action, LPARAM number) {
    if (!m_commands) return static_cast<LRESULT>(PresetResult::OutOfRange);
    // Checked while still the message's width, so no number outside 1..9 narrows into it.
    const bool valid = number >= kFirstPreset && number <= kLastPreset;
    const int n = static_cast<int>(number);
    PresetResult result = PresetResult::OutOfRange;
    if (valid && action == PRESET_STORE) result = m_commands->StorePreset(n);
    else if (valid && action == PRESET_RECALL) result = m_commands->RecallPreset(n);
    if (result != PresetResult::Done && isVisible())
        QToolTip::showText(mapToGlobal(kTextBoxRect.bottomLeft()), PresetResultText(result), this);
    RefreshZoomText();
    return static_cast<LRESULT>(result);
}

void CZoomPanel::ShowSnapshotDialog() {
    if (m_snapshotDialog) {
        m_snapshotDialog->show();
        m_snapshotDialog->raise();
    }
}

void CZoomPanel::HideSnapshotDialog() {
    if (m_snapshotDialog && m_snapshotDialog->isVisible()) m_snapshotDialog->hide();
}

void CZoomPanel::PostToMain(int command) {
    platform::PostMessage(m_links.mainWindow, platform::WM_COMMAND, static_cast<WPARAM>(command), 0);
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

// ---------------------------------------------------------------- menu

void CZoomPanel::OpenContextMenu() {
    activateWindow();
    raise();
    platform::ui::CMenu menu(ZoomPanelMenu());
    menu.CheckMenuItem(kMenuAlwaysOnTop, IsTopMost());
    menu.CheckMenuItem(kMenuAutoFraming, m_commands && m_commands->IsAutoFraming());
    const bool onlyZoom = m_links.cameraOnlyZoom && *m_links.cameraOnlyZoom != 0;
    if (m_links.camera && m_links.camera->name != "null" && !onlyZoom) {
        char text[kSettingsTextSize + 64];
        std::snprintf(text, sizeof text, kReleaseDeviceFormat, m_links.camera->name.c_str());
        menu.SetItemText(kMenuLoadVideoDevice, text);
        menu.EnableMenuItem(kMenuVideoDeviceSettings, true);
    }
    if (m_environment.serverRunning()) {
        char text[64];
        std::snprintf(text, sizeof text, kRemoteSettingsPortFormat, m_environment.serverPort());
        menu.SetItemText(kMenuRemoteSettings, text);
        menu.CheckMenuItem(kMenuRemoteSettings, true);
    }
    std::vector<int> handles;
    if (m_environment.listMounts(handles) >= 1) menu.EnableMenuItem(kMenuSelectMount, true);
    menu.TrackPopupMenu(platform::ui::Desktop().CursorPos(), GetSafeHwnd());
}

void CZoomPanel::OnCommand(int id) {
    switch (id) {
    case kMenuAlwaysOnTop: SetTopMost(!IsTopMost()); break;
    case kMenuHideDashboard: hide(); break;
    case kMenuLoadVideoDevice: PostToMain(kMainLoadOrReleaseDevice); break;
    case kMenuVideoDeviceSettings: PostToMain(kMainShowVideoWindow); break;
    case kMenuRemoteSettings: PostToMain(kMainRemoteSettings); break;
    case kMenuSelectMount: PostToMain(kMainSelectMount); break;
    case kMenuPtzOptions: PostToMain(kMainPtzOptions); break;
    case kMenuAutoFraming: PostToMain(kMainAutoFraming); break;
    case kMenuHelp: PostToMain(kMainHelp); break;
    case kMenuAbout: PostToMain(kMainAbout); break;
    case kMenuClose: PostToMain(kMainClose); break;
    default: break;
    }
}

// ---------------------------------------------------------------- Qt events

void CZoomPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_paintedBackground = BackgroundBitmap();
    const QPixmap& picture = m_paintedBackground == kCameraMenuBackgroundBitmap ? m_cameraMenuBackground : m_background;
    if (picture.isNull()) painter.fillRect(rect(), Qt::black);
    else painter.drawPixmap(0, 0, picture);
    RefreshZoomText();
}

void CZoomPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        OpenContextMenu();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A click anywhere on the body (its "VISTRELO" label too) gives the panel
    // the keyboard, as a click on one of its buttons does; a panel without a
    // frame is not always activated by the window manager.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->globalPosition().toPoint();
    m_dragGrab = m_pressAt - pos();
}

void CZoomPanel::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->globalPosition().toPoint();
    if (!m_dragging) {
        if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        // Dragged by its body, as by a title bar.
        if (m_environment.systemMove(windowHandle())) {
            m_pressed = false;  // the window manager moves it until the release
            return;
        }
        m_dragging = true;
    }
    move(at - m_dragGrab);
}

void CZoomPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    m_dragging = false;
}

// The panel takes no double clicks of its own; the second press does nothing.
void CZoomPanel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CZoomPanel::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(*event);
    if (vk >= kVkDigit1 && vk <= kVkDigit9) {
        // A held key stores or recalls once.
        if (!event->isAutoRepeat()) {
            const bool store = event->modifiers().testFlag(Qt::ControlModifier);
            OnPreset(store ? PRESET_STORE : PRESET_RECALL, kFirstPreset + (vk - kVkDigit1));
        }
        event->accept();
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (!OnKeyDown(VirtualKeyOf(*event), event->isAutoRepeat(), shift)) CWnd::keyPressEvent(event);
}

void CZoomPanel::ShortcutKey(int vk, bool pressed, bool repeat) {
    if (vk >= kVkDigit1 && vk <= kVkDigit9) {
        if (pressed && !repeat) OnPreset(PRESET_RECALL, kFirstPreset + (vk - kVkDigit1));
        return;
    }
    if (pressed)
        OnKeyDown(vk, repeat, false);
    else
        OnKeyUp(vk, false);
}

void CZoomPanel::keyReleaseEvent(QKeyEvent* event) {
    // X11 pairs every auto-repeat press with a release; only the last one counts.
    if (event->isAutoRepeat()) return;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (!OnKeyUp(VirtualKeyOf(*event), shift)) CWnd::keyReleaseEvent(event);
}

void CZoomPanel::PadLook(int state, int direction) {
    if (m_pad && (m_pad->LookState() != state || m_pad->LookDirection() != direction)) m_pad->SetLook(state, direction);
}

void CZoomPanel::PressedLook(CMyButton* button) {
    if (button && button->Look() != CMyButton::kPressed) button->SetLook(CMyButton::kPressed);
}

void CZoomPanel::NormalLook(CMyButton* button) {
    if (button) button->SetLook(CMyButton::kNormal);
}

bool CZoomPanel::OnKeyDown(int vk, bool repeat, bool shift) {
    if (!m_commands || !m_zoomIn || !m_zoomOut || !m_pad) return false;
    IDashboardCommands& commands = *m_commands;
    // The first message of a press steps accelerated, the auto-repeats single.
    const WPARAM kind = repeat ? kKindSingle : kKindAccelerated;
    const auto arrow = [&](int direction) {
        PadLook(CPanTiltButtion::kPressed, direction);
        PostMessage(platform::WM_DASH_PANTILT, kind, direction);
    };
    switch (vk) {
    case kVkLeft: case kVkNumpad4: arrow(kPanLeft); return true;
    case kVkRight: case kVkNumpad6: arrow(kPanRight); return true;
    case kVkUp: case kVkNumpad8: arrow(kTiltUp); return true;
    case kVkDown: case kVkNumpad2: arrow(kTiltDown); return true;
    case kVkHome: case kVkNumpad7:
        PadLook(CPanTiltButtion::kPressed, kHome);
        PostMessage(platform::WM_DASH_PANTILT, kKindFixed, kHome);
        return true;
    case kVkEnd: case kVkNumpad1:
        PressedLook(m_zoomHome.get());
        commands.ZoomHome();
        RefreshZoomText();
        return true;
    case kVkAdd: case kVkOemPlus:
        if (shift) {
            PressedLook(m_focusFar.get());
            commands.FocusFar();
        } else {
            PressedLook(m_zoomIn.get());
            commands.ZoomStart(+1);
            RefreshZoomText();
        }
        return true;
    case kVkSubtract: case kVkOemMinus:
        if (shift) {
            PressedLook(m_focusNear.get());
            commands.FocusNear();
        } else {
            PressedLook(m_zoomOut.get());
            commands.ZoomStart(-1);
            RefreshZoomText();
        }
        return true;
    default:
        return false;
    }
}

bool CZoomPanel::OnKeyUp(int vk, bool shift) {
    if (!m_commands || !m_zoomIn || !m_zoomOut || !m_pad) return false;
    IDashboardCommands& commands = *m_commands;
    if (vk == kVkShift) {
        commands.FocusStop();
        NormalLook(m_focusFar.get());
        NormalLook(m_focusNear.get());
        return true;
    }
    if (vk == kVkEnd || vk == kVkNumpad1) {
        NormalLook(m_zoomHome.get());
        return true;
    }
    if (IsArrowOrHome(vk)) {
        PadLook(CPanTiltButtion::kNormal, CPanTiltButtion::kNoDirection);
        return true;
    }
    const bool plus = vk == kVkAdd || vk == kVkOemPlus;
    const bool minus = vk == kVkSubtract || vk == kVkOemMinus;
    if (!plus && !minus) return false;
    if (shift) {
        commands.FocusStop();
        NormalLook(plus ? m_focusFar.get() : m_focusNear.get());
    } else {
        commands.ZoomStop();
        NormalLook(plus ? m_zoomIn.get() : m_zoomOut.get());
        RefreshZoomText();
    }
    return true;
}

void CZoomPanel::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0 || !m_commands) return;  // a sideways wheel is not this message
    m_commands->ZoomStart(delta >= 1 ? +1 : -1);
    m_commands->ZoomStop();
    RefreshZoomText();
}

void CZoomPanel::focusOutEvent(QFocusEvent* event) {
    CWnd::focusOutEvent(event);
    for (CMyButton* button : {m_zoomIn.get(), m_zoomOut.get(), m_zoomHome.get()})
        if (button && button->Look() == CMyButton::kPressed) button->SetLook(CMyButton::kNormal);
    if (m_pad && m_pad->LookState() == CPanTiltButtion::kPressed)
        m_pad->SetLook(CPanTiltButtion::kNormal, CPanTiltButtion::kNoDirection);
}

void CZoomPanel::Activated(bool active) {
    if (!m_textBox) return;
    m_textBox->SetTextColor(active ? kTextColourActive : kTextColourInactive);
    m_textBox->SetAccentColor(active ? kAccentActive : kAccentInactive);
    RefreshZoomText();
    m_textBox->update();
}

void CZoomPanel::changeEvent(QEvent* event) {
    CWnd::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) Activated(isActiveWindow());
}

void CZoomPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CZoomPanel::hideEvent(QHideEvent* event) {
    CWnd::hideEvent(event);
    HideSnapshotDialog();
}
