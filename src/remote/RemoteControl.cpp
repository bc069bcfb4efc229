#include "remote/RemoteControl.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/message/PresetMessage.h"
#include "platform/message/SendGroup.h"
#include "platform/message/Window.h"
#include "remote/HttpConstants.h"
#include "remote/HttpReply.h"
#include "remote/HttpRequest.h"
#include "remote/RemoteLinks.h"
#include "remote/SessionTable.h"
#include "platform/kernel/Tick.h"
#include "remote/LiveReply.h"
#include "remote/MjpegReply.h"
#include "remote/ServerFrames.h"
#include "remote/SharedImage.h"
#include "remote/StatusBroadcast.h"
#include "remote/StatusEventsReply.h"

namespace remote {
namespace {

using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;

constexpr const char* kPanKey = "pan=";
constexpr const char* kTiltKey = "tilt=";
constexpr const char* kPanAbsoluteKey = "pan_absolute=";
constexpr const char* kTiltAbsoluteKey = "tilt_absolute=";
// "aim_x=DX&aim_y=DY": the live page's click or drag, in output pixels.
constexpr const char* kAimXKey = "aim_x=";
constexpr const char* kAimYKey = "aim_y=";
constexpr const char* kZoomAbsoluteKey = "zoom_absolute=";
constexpr const char* kZoomKey = "zoom=";
constexpr const char* kFocusKey = "focus=";
constexpr const char* kRecKey = "rec=";
constexpr const char* kSnapKey = "snap=";
constexpr const char* kGetImageWord = "getimage.jpg";
constexpr const char* kRecStartWord = "start";
constexpr const char* kRecStopWord = "stop";
// Auto-framing: "framing=on" or "framing=off", beside the keys of the web client.
constexpr const char* kFramingKey = "framing=";
constexpr const char* kFramingOnWord = "on";
constexpr const char* kFramingOffWord = "off";
// Presets: "preset_store=N" and "preset_recall=N" (N 1..9), beside the keys of
// the web client; the reply then ends in "&preset=ok" or "&preset=" and why not.
constexpr const char* kPresetStoreKey = "preset_store=";
constexpr const char* kPresetRecallKey = "preset_recall=";
constexpr const char* kPresetReplyKey = "&preset=";
constexpr const char* kPresetDoneWord = "ok";
// The live picture stream: "stream=mjpeg", optionally with "fps=N" (1..kMaxStreamFps).
// A stream that cannot start is answered with the status and "&stream=" and why.
constexpr const char* kStreamKey = "stream=";
constexpr const char* kStreamMjpegWord = "mjpeg";
constexpr const char* kStreamFpsKey = "fps=";
constexpr const char* kStreamReplyKey = "&stream=";
constexpr const char* kStreamBadFpsWord = "bad_fps";
constexpr const char* kStreamUnavailableWord = "unavailable";
// The status as server-sent events: "events=status".
constexpr const char* kEventsKey = "events=";
constexpr const char* kEventsStatusWord = "status";
constexpr const char* kEventsReplyKey = "&events=";

bool BeginsWith(const std::string& value, char c) { return !value.empty() && value.front() == c; }

bool Contains(const std::string& value, const char* part) { return value.find(part) != std::string::npos; }

// "+" as typed, or URL-encoded in either case.
bool MeansPlus(const std::string& value) {
    return BeginsWith(value, '+') || Contains(value, "%2B") || Contains(value, "%2b");
}

// Never destroyed, so that it outlives every send whatever the order of the
// clean-up at exit.
platform::SendGroup& DashboardSends() {
    static platform::SendGroup* group = new platform::SendGroup;
    return *group;
}

platform::LRESULT Send(HWND dashboard, platform::UINT message, WPARAM first, LPARAM second) {
    return SendToDashboard(dashboard, message, first, second);
}

void Post(HWND dashboard, platform::UINT message, WPARAM first, LPARAM second) {
    platform::PostMessage(dashboard, message, first, second);
}

// The three independent step tests of "pan=" and "tilt=".
void PostSteps(HWND dashboard, const std::string& value, int plus, int minus) {
    // The signs are read from the first character but an encoded plus may stand anywhere, so
    // "-%2B" posts both the plus and the minus step.
    if (MeansPlus(value)) Post(dashboard, platform::WM_DASH_PANTILT, kPanTiltStep, plus);
    if (BeginsWith(value, '-')) Post(dashboard, platform::WM_DASH_PANTILT, kPanTiltStep, minus);
    if (BeginsWith(value, '0')) Post(dashboard, platform::WM_DASH_PANTILT, kPanTiltStep, kPanTiltHome);
}

void PanTiltCommands(HWND dashboard, const std::string& params) {
    std::string value, second;
    if (GetParamValue(params, kPanKey, &value)) PostSteps(dashboard, value, kPanRight, kPanLeft);
    if (GetParamValue(params, kTiltKey, &value)) PostSteps(dashboard, value, kTiltUp, kTiltDown);
    if (GetParamValue(params, kPanAbsoluteKey, &value) && GetParamValue(params, kTiltAbsoluteKey, &second)) {
        // Pan in the low 16 bits, tilt in the high 16 bits, each signed.
        const std::uint32_t pan = static_cast<std::uint32_t>(ParseDecimal(value)) & 0xFFFFu;
        const std::uint32_t tilt = static_cast<std::uint32_t>(ParseDecimal(second)) & 0xFFFFu;
        Post(dashboard, platform::WM_DASH_PANTILT, kPanTiltAbsolute, static_cast<LPARAM>(pan | (tilt << 16)));
    }
    if (GetParamValue(params, kAimXKey, &value) && GetParamValue(params, kAimYKey, &second)) {
        // Offsets beyond any output picture are held to its largest side.
        const auto held = [](const std::string& text) {
            return static_cast<std::uint32_t>(std::clamp(ParseDecimal(text), -kMaxAimOffset, kMaxAimOffset)) & 0xFFFFu;
        };
        const std::uint32_t dx = held(value), dy = held(second);
        if (dx != 0 || dy != 0)
            Post(dashboard, platform::WM_DASH_PANTILT, kPanTiltAim, static_cast<LPARAM>(dx | (dy << 16)));
    }
}

void ZoomCommands(HWND dashboard, const std::string& params) {
    std::string value;
    if (GetParamValue(params, kZoomAbsoluteKey, &value)) {
        const int tenths = ParseDecimal(value);
        if (tenths >= kZoomToMin && tenths <= kZoomToMax) {
            Send(dashboard, platform::WM_DASH_ZOOMTO, static_cast<WPARAM>(tenths), 0);
        }
    }
    if (GetParamValue(params, kZoomKey, &value)) {
        int code = 0;
        if (BeginsWith(value, '-')) code = kRemoteZoomOut;
        else if (MeansPlus(value)) code = kRemoteZoomIn;
        else if (BeginsWith(value, '0')) code = kRemoteZoomHome;
        if (code != 0) Send(dashboard, platform::WM_DASH_BUTTON, kButtonRemoteZoom, code);
    }
}

void FocusCommands(HWND dashboard, const std::string& value) {
    if (BeginsWith(value, '-') || MeansPlus(value)) {
        const int button = MeansPlus(value) ? kFocusFarButton : kFocusNearButton;
        // The press has to be posted before the release; messages posted by one thread to one
        // window keep their order.
        Post(dashboard, platform::WM_DASH_BUTTON, kButtonPressed, button);
        Post(dashboard, platform::WM_DASH_BUTTON, kButtonReleased, button);
    }
    if (BeginsWith(value, 'a')) Post(dashboard, platform::WM_DASH_MODE, 0, kModeFocus);
    if (BeginsWith(value, 'm')) Post(dashboard, platform::WM_DASH_MODE, 1, kModeFocus);
}

void FramingCommands(HWND dashboard, const std::string& value) {
    if (value == kFramingOnWord) Post(dashboard, platform::WM_DASH_MODE, 0, kModeFraming);
    else if (value == kFramingOffWord) Post(dashboard, platform::WM_DASH_MODE, 1, kModeFraming);
}

void RecCommands(HWND dashboard, const std::string& value) {
    // The words may stand anywhere in the value, and a value holding both starts recording.
    if (Contains(value, kRecStartWord)) Post(dashboard, platform::WM_DASH_MODE, 0, kModeRecord);
    else if (Contains(value, kRecStopWord)) Post(dashboard, platform::WM_DASH_MODE, 1, kModeRecord);
}

// The preset number of a value that is only decimal digits; 0 (refused) otherwise.
int PresetNumber(const std::string& value) {
    if (value.empty() || value.size() > 2) return 0;
    for (const char c : value)
        if (c < '0' || c > '9') return 0;
    return ParseDecimal(value);
}

// Stores or recalls the preset the request names; the reply's addition, empty without a preset key.
std::string PresetCommands(HWND dashboard, const std::string& params) {
    std::string value;
    PresetAction action;
    if (GetParamValue(params, kPresetStoreKey, &value)) action = PRESET_STORE;
    else if (GetParamValue(params, kPresetRecallKey, &value)) action = PRESET_RECALL;
    else return {};
    const int number = PresetNumber(value);
    PresetResult result = PresetResult::OutOfRange;
    if (IsPresetNumber(number))
        result = static_cast<PresetResult>(
            Send(dashboard, platform::WM_DASH_PRESET, static_cast<WPARAM>(action), static_cast<LPARAM>(number)));
    return std::string(kPresetReplyKey) + (result == PresetResult::Done ? kPresetDoneWord : PresetResultText(result));
}

void ImageReply(ISocket& socket, HWND dashboard) {
    const SharedImage::Bytes jpeg = CurrentFrameJpeg(dashboard);
    if (!jpeg || jpeg->empty()) {
        SendNotFound(socket, kNotFoundBody);
        return;
    }
    SendData(socket, jpeg->data(), jpeg->size(), kTypeJpeg);
}

// The frames a second of a "fps=" value that is only decimal digits, within
// 1..kMaxStreamFps; 0 (refused) otherwise.
int StreamFps(const std::string& value) {
    if (value.empty() || value.size() > 3) return 0;
    for (const char c : value)
        if (c < '0' || c > '9') return 0;
    const int fps = ParseDecimal(value);
    return fps >= 1 && fps <= kMaxStreamFps ? fps : 0;
}

// Starts the live picture stream; false, with the reason to add to the
// status reply in *refusal, when it cannot start. Without "fps=" it goes at
// the camera's rate; a faster rate than the camera's is the camera's.
bool StreamReply(ISocket& socket, const std::string& params, std::string* refusal) {
    std::string value;
    std::uint32_t intervalMs = 0;
    if (GetParamValue(params, kStreamFpsKey, &value)) {
        const int fps = StreamFps(value);
        if (fps == 0) {
            *refusal = std::string(kStreamReplyKey) + kStreamBadFpsWord;
            return false;
        }
        intervalMs = static_cast<std::uint32_t>(1000 / fps);
    }
    std::string id;
    GetParamValue(params, kSessionKey, &id);  // the session check found it
    std::unique_ptr<LiveReply> reply = std::make_unique<MjpegReply>(
        ServerStream(), intervalMs, [id] { return SessionStillLive(id); }, platform::GetTickCount);
    if (socket.StartLiveReply(reply)) return true;
    *refusal = std::string(kStreamReplyKey) + kStreamUnavailableWord;
    return false;
}

// Starts the status events; false, with the reason in *refusal, when this
// connection cannot carry them.
bool StatusEvents(ISocket& socket, const std::string& params, std::string* refusal) {
    std::string id;
    GetParamValue(params, kSessionKey, &id);  // the session check found it
    std::unique_ptr<LiveReply> reply = std::make_unique<StatusEventsReply>(
        ServerStatusBroadcast(), [] { return BuildStatusText(ReadRemoteStatus(), ReadRemoteSettings()); },
        [id] { return SessionStillLive(id); }, platform::GetTickCount);
    if (socket.StartLiveReply(reply)) return true;
    *refusal = std::string(kEventsReplyKey) + kStreamUnavailableWord;
    return false;
}

}  // namespace

platform::LRESULT SendToDashboard(HWND dashboard, platform::UINT message, WPARAM first, LPARAM second) {
    platform::LRESULT result = 0;
    return DashboardSends().Send(dashboard, message, first, second, &result) ? result : 0;
}

void CancelDashboardSends() { DashboardSends().Cancel(); }

void ReopenDashboardSends() { DashboardSends().Reopen(); }

// A feature is offered only when the Dashboard reports it and the settings allow it. With
// everything allowed, a mount, digital zoom at 150, auto focus, stopped recording and no snapshot
// give "pantilt=enabled&zoom=digital:150&focus=auto&rec=stopped&snap=disabled".
std::string BuildStatusText(const RemoteStatus& status, const RemoteSettings& settings) {
    std::string text = "pantilt=";
    text += status.pantilt != 0 && settings.pan_tilt ? "enabled" : "disabled";
    text += "&zoom=";
    if (status.zoom_kind == kZoomKindUnknown || !settings.zoom) text += "disabled";
    else if (status.zoom_kind == kZoomKindDigital) text += "digital:" + std::to_string(status.zoom_percent);
    else text += "optical";
    text += "&focus=";
    if (status.focus == kFocusNone || !settings.focus) text += "disabled";
    else text += status.focus == kFocusAuto ? "auto" : "manual";
    text += "&rec=";
    if (status.rec == kRecNone || !settings.rec) text += "disabled";
    else text += status.rec == kRecRecording ? "started" : "stopped";
    text += "&snap=";
    text += status.snap != 0 && settings.snap ? "enabled" : "disabled";
    return text;
}

void ControlRequest(ISocket& socket, const std::string& params) {
    if (!SessionCheck(socket, params)) return;
    const RemoteSettings settings = ReadRemoteSettings();
    std::string presetReply, streamReply;
    if (const HWND dashboard = DashboardWindow()) {
        std::string value;
        if (settings.pan_tilt) PanTiltCommands(dashboard, params);
        if (settings.zoom) ZoomCommands(dashboard, params);
        if (settings.focus && GetParamValue(params, kFocusKey, &value)) FocusCommands(dashboard, value);
        if (settings.rec && GetParamValue(params, kRecKey, &value)) RecCommands(dashboard, value);
        // The framing pans and zooms, so it needs both permissions.
        if (settings.pan_tilt && settings.zoom && GetParamValue(params, kFramingKey, &value))
            FramingCommands(dashboard, value);
        // A preset both pans and zooms.
        if (settings.pan_tilt && settings.zoom) presetReply = PresetCommands(dashboard, params);
        if (settings.snap && GetParamValue(params, kSnapKey, &value) && Contains(value, kGetImageWord)) {
            ImageReply(socket, dashboard);
            return;
        }
        if (settings.snap && GetParamValue(params, kStreamKey, &value) && value == kStreamMjpegWord &&
            StreamReply(socket, params, &streamReply))
            return;
    }
    // The events need no Dashboard: without one they tell the status that stands.
    std::string value;
    if (GetParamValue(params, kEventsKey, &value) && value == kEventsStatusWord &&
        StatusEvents(socket, params, &streamReply))
        return;
    // Read after the commands: the synchronous zoom messages have already
    // refreshed it, the posted ones have not yet run.
    const std::string status = BuildStatusText(ReadRemoteStatus(), settings) + presetReply + streamReply;
    if (!SendTextReply(socket, BuildJsFuncPage(params, status))) SendNotFound(socket, kNotFoundBody);
}

}  // namespace remote
