// The Dashboard's private messages: the buttons', the keys' and the web
// server's commands, the image the web server asks for, the device and preset
// messages of the main window and the remote controllers.
#include "dashboard/CZoomPanel.h"

#include <QToolTip>
#include <algorithm>

#include "dashboard/CMyButton.h"
#include "dashboard/CPanTiltButtion.h"
#include "dashboard/IDashboardCommands.h"
#include "dashboard/ZoomPanelMenu.h"
#include "dashboard/ZoomPanelShared.h"
#include "remote/RemoteLinks.h"
#include "snapshot/JpegFile.h"
#include "snapshot/ui/CTakeSnapshot.h"

using namespace dashboard;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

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
