/*
 * Remote commands arrive as window messages and are handled one at a time on a message-loop thread
 * that the constructor starts and the destructor joins. Proc sorts them: an image request grabs a
 * frame and fills the sender's buffer with a JPEG, while zoom and pan commands change the atomics
 * in FeedView that the frame callback reads. Zoom changes are also published as status. Commands
 * without a counterpart here only produce a line through the Say callback.
 */
#include "FeedDashboard.h"

#include <algorithm>
#include <cstdio>

#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "snapshot/JpegFile.h"
#include "video/dshow.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// Grab mode 0: the picture the virtual camera shows, not the camera's own.
constexpr int kGrabOutputFrame = 0;
constexpr float kZoomHome = 1.0f;
// The remote zoom buttons move by one tenth, the unit of the zoom slider.
constexpr float kZoomStep = 0.1f;
// The protocol counts zoom in tenths, so its limits are divided by ten to give the factors SetZoom
// clamps to.
constexpr float kZoomLowest = remote::kZoomToMin / 10.0f;
constexpr float kZoomHighest = remote::kZoomToMax / 10.0f;
constexpr int kPanStepPixels = 16;
// PostQuitMessage ends the loop of the thread that calls it, so the destructor has to send this
// message across instead of calling it directly.
constexpr UINT kQuit = platform::WM_USER + 0x7F0;

const char* DirectionName(LPARAM direction) {
    switch (direction) {
    case remote::kPanLeft: return "left";
    case remote::kPanRight: return "right";
    case remote::kTiltUp: return "up";
    case remote::kTiltDown: return "down";
    case remote::kPanTiltHome: return "home";
    default: return "an unknown direction";
    }
}

}  // namespace

FeedDashboard::FeedDashboard(dshow& graph, FeedView& view, Say say)
    : m_graph(graph), m_view(view), m_say(std::move(say)) {
    // Filled and published before the thread starts, so this thread can touch m_status without a
    // lock; afterwards only SetZoom changes it.
    m_status.zoom_kind = remote::kZoomKindDigital;
    m_status.zoom_percent = static_cast<int>(m_view.zoom.load() * 100);
    m_status.pantilt = 1;  // the digital pan answers the pad
    m_status.snap = 1;
    remote::PublishRemoteStatus(m_status);
    m_thread = std::thread([this] {
        // The window is created on the thread that runs the loop, because a window's messages are
        // delivered to its creating thread.
        m_hwnd = platform::CreateWindow(
            [this](platform::HWND, UINT message, WPARAM first, LPARAM second) { return Proc(message, first, second); });
        m_ready.Set();
        platform::RunMessageLoop();
        platform::DestroyWindow(m_hwnd);
    });
    // Without this wait m_hwnd could still be null when it is published below.
    m_ready.Wait();
    remote::PublishDashboardWindow(m_hwnd);
}

FeedDashboard::~FeedDashboard() {
    // The order matters: withdraw the handle, end the loop, then join, so the thread no longer
    // uses the members when they are destroyed.
    remote::PublishDashboardWindow(nullptr);
    platform::PostMessage(m_hwnd, kQuit, 0, 0);
    m_thread.join();
}

LRESULT FeedDashboard::Proc(UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case kQuit:
        platform::PostQuitMessage(0);
        return 0;
    case platform::WM_DASH_GETIMAGE:
        // The message carries a bare pointer and no size, so the sender's buffer must hold
        // remote::kImageBufferSize bytes and stay valid until the reply.
        return AnswerImage(reinterpret_cast<unsigned char*>(second));
    case platform::WM_DASH_ZOOMTO:
        // The value comes in tenths: 25 becomes a factor of 2.5.
        SetZoom(static_cast<float>(first) / 10.0f);
        return 0;
    case platform::WM_DASH_BUTTON:
        Button(first, second);
        return 0;
    case platform::WM_DASH_PANTILT:
        PanTilt(first, second);
        return 0;
    case platform::WM_DASH_MODE:
        if (second == remote::kModeFocus)
            m_say(std::string("dashboard: focus ") + (first == 0 ? "auto" : "manual") +
                  " (no camcorder control in the feed yet)");
        else if (second == remote::kModeRecord)
            m_say(std::string("dashboard: recording ") + (first == 0 ? "start" : "stop") +
                  " (no camcorder control in the feed yet)");
        else
            m_say("dashboard: mode " + std::to_string(second) + " " + std::to_string(first) + " ignored");
        return 0;
    default:
        return 0;
    }
}

LRESULT FeedDashboard::AnswerImage(unsigned char* buffer) {
    int width = 0, height = 0;
    const std::uint8_t* frame = m_graph.GrabCurrentFrame(kGrabOutputFrame, &width, &height);
    if (!frame || !buffer || width <= 0 || height <= 0) return 0;  // the server answers "not found"
    return static_cast<LRESULT>(snapshot::WriteJpegFromFrame(nullptr, buffer, remote::kImageBufferSize, frame,
                                                             static_cast<std::uint32_t>(width),
                                                             static_cast<std::uint32_t>(height),
                                                             snapshot::kRemoteJpegQuality));
}

void FeedDashboard::Button(WPARAM kind, LPARAM id) {
    // Zoom buttons have a kind of their own, so they are handled before the press test below,
    // which would drop them. From 1.0, one zoom-in asks for 1.1; SetZoom enforces the limits.
    if (kind == static_cast<WPARAM>(remote::kButtonRemoteZoom)) {
        const float zoom = m_view.zoom.load();
        if (id == remote::kRemoteZoomIn) SetZoom(zoom + kZoomStep);
        else if (id == remote::kRemoteZoomOut) SetZoom(zoom - kZoomStep);
        else if (id == remote::kRemoteZoomHome) SetZoom(kZoomHome);
        return;
    }
    // Only the press acts; the release that follows it has nothing to end here.
    if (kind != static_cast<WPARAM>(remote::kButtonPressed)) return;
    if (id == remote::kFocusNearButton || id == remote::kFocusFarButton)
        m_say(std::string("dashboard: focus ") + (id == remote::kFocusNearButton ? "near" : "far") +
              " (no camcorder control in the feed yet)");
    else
        m_say("dashboard: button " + std::to_string(id) + " ignored");
}

void FeedDashboard::PanTilt(WPARAM mode, LPARAM direction) {
    if (mode != static_cast<WPARAM>(remote::kPanTiltStep)) {
        m_say("dashboard: pan/tilt to a set position ignored (no mount in the feed yet)");
        return;
    }
    // The scaler clamps the offsets to the picture and writes them back.
    switch (direction) {
    case remote::kPanLeft: m_view.panX -= kPanStepPixels; break;
    case remote::kPanRight: m_view.panX += kPanStepPixels; break;
    case remote::kTiltUp: m_view.panY += kPanStepPixels; break;
    case remote::kTiltDown: m_view.panY -= kPanStepPixels; break;
    case remote::kPanTiltHome:
        m_view.panX = 0;
        m_view.panY = 0;
        break;
    default: break;
    }
    // The clamping happens when a frame is drawn, so this line can show an offset past the edge.
    // An unknown direction moves nothing but is still reported.
    m_say(std::string("dashboard: digital pan ") + DirectionName(direction) + ", now " +
          std::to_string(m_view.panX.load()) + "," + std::to_string(m_view.panY.load()));
}

void FeedDashboard::SetZoom(float zoom) {
    // Requests past a limit settle on it and are still stored, published and reported.
    zoom = std::clamp(zoom, kZoomLowest, kZoomHighest);
    m_view.zoom = zoom;
    // Tenths are inexact in binary, so adding a half rounds to the nearest percent: 1.1 gives 110
    // even if the product falls just below.
    m_status.zoom_percent = static_cast<int>(zoom * 100 + 0.5f);
    remote::PublishRemoteStatus(m_status);
    char line[64];
    std::snprintf(line, sizeof line, "dashboard: digital zoom %.1fx", static_cast<double>(zoom));
    m_say(line);
}
