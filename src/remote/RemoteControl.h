#pragma once
// The control request: commands from the browser become messages to the
// Dashboard window, and the reply tells what is available.
//
// Thread rule: any connection thread; CancelDashboardSends and
// ReopenDashboardSends from the thread that stops and starts the server.
// Lock rule: takes the session-table lock (in the session check) and the
// image lock, one after the other, never both.
#include <string>

#include "store/RemoteSettings.h"
#include "platform/message/Window.h"
#include "remote/ISocket.h"
#include "remote/RemoteStatus.h"
#include "remote/SharedImage.h"

namespace remote {

// WM_DASH_BUTTON first parameters.
constexpr int kButtonPressed = 1;
constexpr int kButtonReleased = 2;
constexpr int kButtonRemoteZoom = 4;
// Remote zoom codes.
constexpr int kRemoteZoomOut = 1;
constexpr int kRemoteZoomIn = 2;
constexpr int kRemoteZoomHome = 3;
// Button ids with kButtonPressed and kButtonReleased: the zoom buttons zoom
// while held, as on the Dashboard; the focus buttons focus.
constexpr int kZoomOutButton = 1;
constexpr int kZoomInButton = 2;
constexpr int kFocusNearButton = 7;
constexpr int kFocusFarButton = 8;
// WM_DASH_MODE second parameters.
constexpr int kModeFocus = 9;   // first parameter 0 auto, 1 manual
constexpr int kModeRecord = 10; // first parameter 0 start, 1 stop
constexpr int kModeFraming = 11; // first parameter 0 on, 1 off
// WM_DASH_PANTILT first parameters and directions.
constexpr int kPanTiltStep = 0;
constexpr int kPanTiltPadDrag = 1;  // a move by (dx, dy), packed as the absolute position is
constexpr int kPanTiltAbsolute = 4;
// The live page's click or drag on the picture: the view moves by dx, dy
// output pixels (x to the right, y downwards), dx in the low 16 bits and dy
// in the high 16 bits, each signed and within kMaxAimOffset.
constexpr int kPanTiltAim = 5;
constexpr int kMaxAimOffset = 1920;
constexpr int kPanLeft = 0;
constexpr int kPanRight = 1;
constexpr int kTiltUp = 2;
constexpr int kTiltDown = 3;
constexpr int kPanTiltHome = 4;
// WM_DASH_ZOOMTO range, in tenths of the zoom factor.
constexpr int kZoomToMin = 1;
constexpr int kZoomToMax = 30;
// WM_DASH_POSITION (sent, no parameters) answers the digital pan/tilt
// position packed as the absolute message's: pan low, tilt high, each signed.

// The fastest live stream a viewer may ask for, frames a second: one frame
// per shortest frame interval the image share takes.
constexpr int kMaxStreamFps = static_cast<int>(1000 / kMinImageFrameIntervalMs);

// Runs the whole request, the session check first.
void ControlRequest(ISocket& socket, const std::string& params);

// Ends every wait of a request for the Dashboard's answer (a zoom or an
// image), and refuses later ones until ReopenDashboardSends. The Dashboard
// lives on the thread that stops the server, which cannot answer while it
// waits for the connection threads: called off, they reply and end.
void CancelDashboardSends();
void ReopenDashboardSends();
// A synchronous message to the Dashboard through the sends CancelDashboardSends
// calls off: the procedure's result, or 0 when the send failed or was called off.
platform::LRESULT SendToDashboard(platform::HWND dashboard, platform::UINT message, platform::WPARAM first,
                                  platform::LPARAM second);

// "pantilt=...&zoom=...&focus=...&rec=...&snap=..." for the given state.
std::string BuildStatusText(const RemoteStatus& status, const RemoteSettings& settings);

}  // namespace remote
