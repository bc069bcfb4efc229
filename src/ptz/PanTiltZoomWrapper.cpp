#include "ptz/PanTiltZoomWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "store/SettingsStore.h"
#include "mount/MountClient.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Tick.h"
#include "ptz/AvcCommands.h"
#include "ptz/MountCommandTexts.h"
#include "ptz/StatusValue.h"
#include "video/DeviceEnumeration.h"
#include "platform/kernel/ThreadName.h"
#include "platform/capture/v4l2/IV4l2CameraControls.h"

using namespace platform;
using MotionAxis = UvcCameraMotion::MotionAxis;
using MotionForm = UvcCameraMotion::MotionForm;

namespace {

constexpr const char* kNoDeviceText = "null";
constexpr const char* kOpticalZoomText = "optical";
constexpr const char* kZoomPercentFormat = "%3.0f%%";

DeviceRecord NoDevice() { return DeviceRecord{kNoDeviceText, kNoDeviceText, -1, -1}; }

float ClampZoom(float factor) {
    if (factor > kMaxZoomFactor) return kMaxZoomFactor;
    if (factor < kMinZoomFactor) return kMinZoomFactor;
    return factor;
}

// Fire-and-forget: the mount client answers for a silent service itself.
void SendMount(const char* text) {
    // The global pointer is read once into a local, so the test and the call use the same value.
    if (CSwivelrig* mount = g_swivelrig) mount->SendCommand(text);
}

void MoveMountBy(double dx, double dy) {
    if (CSwivelrig* mount = g_swivelrig) mount->MoveBy(static_cast<float>(dx), static_cast<float>(dy));
}

void CopyText(const std::string& text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    // One byte is kept for the terminator: with a size of 4, "100%" is cut to "100".
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

PanTiltZoomWrapper::PanTiltZoomWrapper() : PanTiltZoomWrapper(Environment{}) {}

PanTiltZoomWrapper::PanTiltZoomWrapper(Environment environment)
    : m_environment(std::move(environment)), m_zoomDevice(NoDevice()), m_autoFraming(m_environment.clock) {
    m_autoFraming.SetMaxZoom(kMaxZoomFactor);
}

PanTiltZoomWrapper::~PanTiltZoomWrapper() {
    // A control thread left running would outlive the object it works on.
    if (m_controlThread.joinable()) {
        // The quit request makes the window destroy itself, which releases the camcorder on the
        // control thread and ends its message loop, so the join can return.
        if (HWND window = m_controlWindow) PostMessage(window, WM_PTZ_REQUEST, PTZ_QUIT, 0);
        m_controlThread.join();
    }
}

std::uint32_t PanTiltZoomWrapper::Now() const {
    return m_environment.clock ? m_environment.clock() : GetTickCount();
}

// ---------------------------------------------------------------------------
// Life cycle

bool PanTiltZoomWrapper::Start() {
    // A second Start on a running object succeeds without reloading the settings or dropping the
    // registered windows.
    if (m_controlThread.joinable()) return true;
    // Windows registered before a real start are forgotten here, so the owner has to register them
    // after Start.
    m_zoomChangeWindow = nullptr;
    m_zoomChangeMessage = 0;
    m_methodChoiceWindow = nullptr;
    m_methodChoiceMessage = 0;
    // Loaded before the thread runs: the mount repeats its descriptions as
    // soon as the control window registers, and the method choice of that
    // first notification must not be overwritten by a later load.
    ZoomSettings settings{};
    LoadZoomSettings(settings);
    m_digitalStep = settings.digital_step;
    m_opticalStep = settings.optical_step;
    m_zoomMethod = static_cast<ZoomMethod>(settings.zoom_method);
    m_startEvent = std::make_unique<Event>(Event::ResetMode::Manual);
    // The control thread writes this only when it fails, so the good value must be in place before
    // the thread exists.
    m_startStatus = START_OK;
    // An earlier run left this event set; without the reset, a later Stop would not notice that
    // the new thread is still busy.
    m_threadEnded.Reset();
    try {
        m_controlThread = std::thread(&PanTiltZoomWrapper::ControlThread, this);
    } catch (const std::system_error& error) {
        DebugTracef("PanTiltZoomWrapper::Start: cannot start the control thread: %s\n", error.what());
        m_startEvent.reset();
        return false;
    }
    // Waits until the thread has either stored its window or reported failure. When Start returns
    // true, requests therefore find a window to go to.
    m_startEvent->Wait(INFINITE);
    m_startEvent->Reset();
    if (m_startStatus != START_OK) {
        // The thread has ended; joining it lets a later Start try again.
        m_controlThread.join();
        m_startEvent.reset();
        return false;
    }
    return true;
}

void PanTiltZoomWrapper::Stop() {
    if (m_controlThread.joinable()) {
        if (HWND window = m_controlWindow) PostMessage(window, WM_PTZ_REQUEST, PTZ_QUIT, 0);
        // A thread cannot be ended from outside without leaving its locks and
        // its device behind, so after the limit we say so and keep waiting.
        if (!m_threadEnded.Wait(kStopWaitMs))
            OutputDebugString("PanTiltZoomWrapper::Stop: the control thread is still busy; waiting for it\n");
        // The start event and the window handle are cleared only after the join, since the thread
        // may use them until it ends.
        m_controlThread.join();
        m_startEvent.reset();
        m_controlWindow = nullptr;
    }
    // Runs even when no control thread was active, so the current steps and method are stored
    // either way.
    SaveSettings();
}

void PanTiltZoomWrapper::Reset() {
    OutputDebugString("PanTiltZoomWrapper::Reset()\n");
    // With panning off and no edges marked, pan steps go to a ready mount until the next video
    // frame works out both values again.
    m_canPan = 0;
    m_edgeFlags = 0;
}

void PanTiltZoomWrapper::SetZoomChangeWindow(HWND window, UINT message) {
    // The message goes in before the window because the posting side looks at the window first and
    // takes the message afterwards.
    m_zoomChangeMessage = message;
    m_zoomChangeWindow = window;
}

void PanTiltZoomWrapper::SetMethodChoiceWindow(HWND window, UINT message) {
    m_methodChoiceMessage = message;
    m_methodChoiceWindow = window;
}

void PanTiltZoomWrapper::SaveSettings() {
    const ZoomSettings settings{m_digitalStep, m_opticalStep, m_zoomMethod.load()};
    SaveZoomSettings(settings);
}

LRESULT PanTiltZoomWrapper::PtzRequest(PtzRequestCode code, LPARAM param) {
    const HWND window = m_controlWindow;
    if (!window) return 0;
    // SendMessage returns only after the control thread has handled the request. Callers may
    // therefore pass the address of a local variable, but they must not hold a lock that the
    // handler needs. Without a window the answer is 0, the same as "not opened" or "off".
    return SendMessage(window, WM_PTZ_REQUEST, code, param);
}

// ---------------------------------------------------------------------------
// The control thread and its window

void PanTiltZoomWrapper::ControlThread() {
    platform::NameThisThread("ptz control");
    const HWND window =
        CreateWindow([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            return WindowProc(hwnd, message, wParam, lParam);
        });
    if (!window) {
        m_startStatus = START_NO_WINDOW;
        m_startEvent->Set();
        m_threadEnded.Set();
        return;
    }
    m_controlWindow = window;
    SetTimer(window, kStatusTimerId, m_environment.statusTimerMs);
    SetTimer(window, kZoomTimerId, m_environment.zoomTimerMs);
    if (CSwivelrig* mount = g_swivelrig) mount->RegisterWindow(window, WM_SWIVELRIG_NOTIFY, kMountNotifySlot);
    m_startEvent->Set();
    RunMessageLoop();
    m_threadEnded.Set();
}

LRESULT PanTiltZoomWrapper::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PTZ_REQUEST:
        if (wParam == PTZ_QUIT) {
            DestroyWindow(hwnd);
            return 0;
        }
        return HandleRequest(wParam, lParam);
    case WM_SWIVELRIG_NOTIFY:
        OnMountNotify(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kStatusTimerId) OnStatusTimer();
        if (wParam == kZoomTimerId) {
            if (m_zooming) OnZoomStopOrTick(false);
            if (m_zoomingTo) OnZoomToTick();
            if (auto camera = CameraMotion()) camera->Tick();
        }
        return 0;
    case WM_DESTROY:
        ReleaseDevice();
        ReleaseCamera();
        KillTimer(hwnd, kStatusTimerId);
        KillTimer(hwnd, kZoomTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        // WM_CLOSE only hides the window, which is never shown; nothing else is handled.
        return 0;
    }
}

LRESULT PanTiltZoomWrapper::HandleRequest(WPARAM code, LPARAM param) {
    switch (code) {
    case PTZ_OPEN_DEVICE:
        return OpenDevice(*reinterpret_cast<const DeviceRecord*>(param));
    case PTZ_RELEASE_DEVICE:
        ReleaseDevice();
        return 0;
    case PTZ_ZOOM_START:
        OnZoomStart(*reinterpret_cast<const int*>(param));
        return 0;
    case PTZ_ZOOM_STOP:
        OnZoomStopOrTick(true);
        return 0;
    case PTZ_ZOOM_HOME:
        OnZoomHome();
        return 0;
    case PTZ_ZOOM_ONE_STEP:
        SendMount(kMountZoomStopAfterOneStep);
        return 0;
    case PTZ_FOCUS_FAR:
        OnFocus(1);
        return 0;
    case PTZ_FOCUS_NEAR:
        OnFocus(-1);
        return 0;
    case PTZ_FOCUS_STOP:
        OnFocusStop();
        return 0;
    case PTZ_AUTO_FOCUS_ON:
        OnAutoFocus(true);
        return 0;
    case PTZ_AUTO_FOCUS_OFF:
        OnAutoFocus(false);
        return 0;
    case PTZ_RECORD_ON:
        SetRecordMode(m_zoomDeviceTransport.get(), true);
        return 0;
    case PTZ_RECORD_PAUSE:
        SetRecordMode(m_zoomDeviceTransport.get(), false);
        return 0;
    case PTZ_GET_RECORD_STATE:
        GetRecordMode(m_zoomDeviceTransport.get(), *reinterpret_cast<int*>(param));
        return 0;
    case PTZ_GET_AUTO_FOCUS:
        return ReadAutoFocus();
    case PTZ_OPEN_CAMERA:
        return param ? OpenCamera(*reinterpret_cast<const DeviceRecord*>(param)) : 0;
    case PTZ_RELEASE_CAMERA:
        ReleaseCamera();
        return 0;
    case PTZ_ZOOM_TO:
        if (param) OnZoomTo(*reinterpret_cast<const std::uint32_t*>(param));
        return 0;
    default:
        return 0;
    }
}

int PanTiltZoomWrapper::OpenDevice(const DeviceRecord& record) {
    // The former camcorder is closed first, so that the same device can be bound again and no
    // stale availability flag survives a failed open.
    ReleaseDevice();
    m_zoomDeviceFilter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(record, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
    if (m_zoomDeviceFilter) m_zoomDeviceTransport = m_zoomDeviceFilter.As<IAMExtTransport>();
    // The checks are those of SupportsOpticalZoom: a transport, a DV output, then the zoom
    // capability. The order keeps the AV/C query away from devices that are no DV source.
    const bool opened = m_zoomDeviceTransport && HasDvOutput(m_zoomDeviceFilter.get()) &&
                        AvcSupportsZoom(m_zoomDeviceTransport.get());
    if (opened) {
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_zoomDevice = record;
        OutputDebugString("on_initialize_video_device 1\n");
        return 1;
    }
    OutputDebugString("on_initialize_video_device 2\n");
    // Also drops a device that was bound but failed a check, so filter and transport are either
    // both usable or both gone.
    ReleaseDevice();
    return 0;
}

void PanTiltZoomWrapper::ReleaseDevice() {
    m_zoomDeviceTransport.Reset();
    m_zoomDeviceFilter.Reset();
    // Another camcorder's zoom is not known: counted from wide again.
    m_teleMs = 0;
    m_avcDirection = 0;
    m_zoomingTo = false;
    // The flag means "a camcorder is open", so it cannot outlive the device.
    m_fireWireZoomAvailable = false;
    NoteZoomInUse();
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_zoomDevice = NoDevice();
}

int PanTiltZoomWrapper::OpenCamera(const DeviceRecord& record) {
    ReleaseCamera();
    auto filter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(record, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
    std::shared_ptr<UvcCameraMotion> motion;
    if (filter)
        motion = UvcCameraMotion::Open(filter.As<capture::v4l2::IV4l2CameraControls>(), [this] { return Now(); });
    if (!motion) return 0;
    DebugTracef("camera controls of %s: pan/tilt %s, zoom %s\n", record.name.c_str(), motion->HasPanTilt() ? "yes" : "no",
                motion->HasZoom() ? "yes" : "no");
    m_cameraZoom = motion->HasZoom();
    m_cameraPanTilt = motion->HasPanTilt();
    std::lock_guard<std::mutex> guard(m_cameraLock);
    m_camera = std::move(motion);
    return 1;
}

void PanTiltZoomWrapper::ReleaseCamera() {
    m_cameraZoom = false;
    m_cameraPanTilt = false;
    std::shared_ptr<UvcCameraMotion> released;
    {
        std::lock_guard<std::mutex> guard(m_cameraLock);
        released = std::move(m_camera);
    }
    NoteZoomInUse();
}

std::shared_ptr<UvcCameraMotion> PanTiltZoomWrapper::CameraMotion() const {
    std::lock_guard<std::mutex> guard(m_cameraLock);
    return m_camera;
}

void PanTiltZoomWrapper::SetCameraDevice(const DeviceRecord& record) {
    const DeviceRecord stored = record;
    PtzRequest(PTZ_OPEN_CAMERA, reinterpret_cast<LPARAM>(&stored));
    RunZoomMethodChoice();
}

void PanTiltZoomWrapper::ReleaseCameraDevice() {
    if (m_controlWindow)
        PtzRequest(PTZ_RELEASE_CAMERA);
    else
        ReleaseCamera();
    RunZoomMethodChoice();
}

// ---------------------------------------------------------------------------
// Zoom

bool PanTiltZoomWrapper::IsFireWireZoomActive() const {
    // Both parts are needed, as the method can still say FireWire after the camcorder has gone.
    // Neither this nor the mount's test holds then, and zooming falls through to the digital path.
    return m_zoomMethod == ZOOM_IEEE1394 && m_fireWireZoomAvailable;
}

bool PanTiltZoomWrapper::IsMountZoomActive() const { return m_zoomMethod == ZOOM_MOUNT && m_mountZoomAvailable; }

bool PanTiltZoomWrapper::IsCameraZoomActive() const { return m_zoomMethod == ZOOM_CAMERA && m_cameraZoom; }

bool PanTiltZoomWrapper::IsCameraPanTiltActive() const { return m_zoomMethod == ZOOM_CAMERA && m_cameraPanTilt; }

// Looked up anew at each use, so a version that OnMountNotify has just stored takes effect at
// once.
const MountModel* PanTiltZoomWrapper::UsedMountModel() const { return FindMountModel(g_swivelrig_version.Get()); }

bool PanTiltZoomWrapper::MountReady() const { return g_swivelrig_ready != 0; }

void PanTiltZoomWrapper::AddToZoom(float delta) {
    float seen = m_zoomFactor;
    // A failed exchange reloads `seen`, so the sum is clamped again from the newest value and a
    // change by another thread is not lost.
    while (!m_zoomFactor.compare_exchange_weak(seen, ClampZoom(seen + delta))) {
    }
}

void PanTiltZoomWrapper::PostZoomChanged() {
    if (HWND window = m_zoomChangeWindow) PostMessage(window, m_zoomChangeMessage, 0, 0);
}

void PanTiltZoomWrapper::NoteZoomInUse() {
    const ZoomInUse now = IsFireWireZoomActive() ? ZoomInUse::FireWire
                          : IsMountZoomActive()  ? ZoomInUse::Mount
                          : IsCameraZoomActive() ? ZoomInUse::Camera
                                                 : ZoomInUse::Digital;
    if (m_zoomInUse.exchange(now) != now) PostZoomChanged();
}

void PanTiltZoomWrapper::ZoomStart(int direction) {
    CancelPresetMove();
    PtzRequest(PTZ_ZOOM_START, reinterpret_cast<LPARAM>(&direction));
}

void PanTiltZoomWrapper::ZoomStop() { PtzRequest(PTZ_ZOOM_STOP); }

void PanTiltZoomWrapper::ZoomStopAfterOneStep() { PtzRequest(PTZ_ZOOM_ONE_STEP); }

void PanTiltZoomWrapper::ZoomHome() {
    CancelPresetMove();
    PtzRequest(PTZ_ZOOM_HOME);
}

void PanTiltZoomWrapper::OnZoomStart(int direction) {
    const bool in = direction >= 1;
    m_zoomDirection = direction;
    m_zoomStartTime = Now();
    if (IsFireWireZoomActive()) {
        m_zoomingTo = false;  // the user's zoom takes over from a preset's
        SendAvcZoom(in ? 1 : -1);
        return;
    }
    if (IsMountZoomActive()) {
        const MountModel* model = UsedMountModel();
        if (!model || model->heldZoom != MountModel::HeldZoom::RunsUntilStop) m_zooming = true;
        SendMount(in ? kMountZoomIn : kMountZoomOut);
        return;
    }
    if (IsCameraZoomActive()) {
        if (auto camera = CameraMotion()) {
            m_zooming = true;
            camera->Step(MotionAxis::Zoom, in ? m_opticalStep.load() : -m_opticalStep.load());
        }
        return;
    }
    m_zooming = true;
    const float step = static_cast<float>(m_digitalStep) / kZoomStartDivisor;
    AddToZoom(in ? step : -step);
}

void PanTiltZoomWrapper::OnZoomStopOrTick(bool stop) {
    // Harmless when no mount listens, and it ends whatever the mount was doing.
    SendMount(kMountZoomStop);
    const std::uint32_t elapsed = Now() - m_zoomStartTime;
    const bool in = m_zoomDirection >= 1;
    if (IsFireWireZoomActive()) {
        const std::int64_t step = m_opticalStep;
        const std::int64_t least = (step > 0 ? step : 0) * kOpticalStepMs;
        if (static_cast<std::int64_t>(elapsed) < least) {
            m_zooming = true;  // the tick stops it once the least time has passed
            return;
        }
        m_zooming = false;
        SendAvcZoom(0);
        return;
    }
    if (IsCameraZoomActive()) {
        auto camera = CameraMotion();
        if (stop) {
            m_zooming = false;
            if (camera) camera->ZoomStop();
            return;
        }
        // A speed control keeps zooming by itself; the other forms repeat the step, as digital zoom does.
        if (elapsed > kZoomRepeatDelayMs && camera && camera->FormOf(MotionAxis::Zoom) != MotionForm::Speed)
            camera->Step(MotionAxis::Zoom, in ? m_opticalStep.load() : -m_opticalStep.load());
        return;
    }
    if (stop) {
        m_zooming = false;
        return;
    }
    if (elapsed <= kZoomRepeatDelayMs) return;
    if (IsMountZoomActive()) {
        SendMount(in ? kMountZoomIn : kMountZoomOut);
        const MountModel* model = UsedMountModel();
        if (model && model->heldZoom == MountModel::HeldZoom::SteppedByTickAndTold) PostZoomChanged();
        return;
    }
    const float step = static_cast<float>(m_digitalStep) / kZoomRepeatDivisor;
    AddToZoom(in ? step : -step);
    PostZoomChanged();
}

void PanTiltZoomWrapper::OnZoomHome() {
    if (IsFireWireZoomActive()) {
        // No stop follows: the camcorder runs to its wide end, and the count with it.
        m_zoomingTo = false;
        SendAvcZoom(-1);
    } else if (IsMountZoomActive()) {
        SendMount(kMountZoomHome);
    } else if (IsCameraZoomActive()) {
        if (auto camera = CameraMotion()) camera->ZoomHome();
    } else {
        m_zoomFactor = 1.0f;
    }
}

std::uint32_t PanTiltZoomWrapper::TeleMs() const {
    const std::int64_t moving = static_cast<std::int64_t>(m_avcDirection) * static_cast<std::uint32_t>(Now() - m_avcSince);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(m_teleMs + moving, 0, kMaxTrackedTeleMs));
}

void PanTiltZoomWrapper::SendAvcZoom(int direction) {
    m_teleMs = TeleMs();
    m_avcSince = Now();
    m_avcDirection = direction > 0 ? 1 : direction < 0 ? -1 : 0;
    AvcZoom(m_zoomDeviceTransport.get(), direction);
}

void PanTiltZoomWrapper::OnZoomTo(std::uint32_t teleMs) {
    if (!IsFireWireZoomActive()) return;
    const std::int64_t delta = static_cast<std::int64_t>(std::min(teleMs, kMaxTrackedTeleMs)) - TeleMs();
    if (std::llabs(delta) < kMinOpticalMoveMs) return;
    m_zoomToEndMs = Now() + static_cast<std::uint32_t>(std::llabs(delta));
    m_zoomingTo = true;
    SendAvcZoom(delta > 0 ? 1 : -1);
}

void PanTiltZoomWrapper::OnZoomToTick() {
    if (static_cast<std::int32_t>(Now() - m_zoomToEndMs) < 0) return;
    m_zoomingTo = false;
    if (IsFireWireZoomActive()) SendAvcZoom(0);
}

bool PanTiltZoomWrapper::ReadMountStatus(std::string& status) {
    status.clear();
    CSwivelrig* mount = g_swivelrig;
    if (!mount) return false;
    char buffer[swivelrig::kDescriptionSize] = {};
    if (!mount->GetStatus(buffer)) return false;
    // The length is bounded by the buffer, so a status that fills it without a terminator is still
    // read within its limits.
    status.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

void PanTiltZoomWrapper::GetZoomText(char* buffer, std::size_t size) {
    std::string text;
    if (IsFireWireZoomActive() || IsCameraZoomActive()) {
        text = kOpticalZoomText;
    } else if (IsMountZoomActive()) {
        const MountModel* model = UsedMountModel();
        std::string status, position;
        if (model && model->zoomText == MountModel::ZoomText::Optical) {
            text = kOpticalZoomText;
        } else if (ReadMountStatus(status) && FindValue(status, kKeyZoomPosition, position)) {
            text = position + "%";
        }
    } else {
        char percent[kZoomTextSize];
        std::snprintf(percent, sizeof percent, kZoomPercentFormat, static_cast<double>(m_zoomFactor) * 100.0);
        text = percent;
    }
    CopyText(text, buffer, size);
}

bool PanTiltZoomWrapper::SetZoomMethod(ZoomMethod method) {
    bool accepted = false;
    if (method == ZOOM_IEEE1394 && m_fireWireZoomAvailable) {
        OutputDebugString("set_optical_zoom_method : ieee1394\n");
        accepted = true;
    } else if (method == ZOOM_MOUNT && m_mountZoomAvailable) {
        accepted = true;
    } else if (method == ZOOM_CAMERA && IsCameraMotionAvailable()) {
        accepted = true;
    } else if (method == ZOOM_DIGITAL) {
        accepted = true;
    }
    if (accepted) m_zoomMethod = method;
    NoteZoomInUse();
    SaveSettings();
    return accepted;
}

int PanTiltZoomWrapper::GetMountZoomStepSize() {
    const MountModel* model = UsedMountModel();
    std::string status;
    // The mount is asked for its status only when the model has the setting; otherwise the answer
    // is -1 without any traffic.
    if (!model || !model->hasZoomStepSize || !ReadMountStatus(status)) return -1;
    return FindDecimal(status, kKeyZoomStepSize);
}

bool PanTiltZoomWrapper::SetMountZoomStepSize(int size) {
    const MountModel* model = UsedMountModel();
    if (!model || !model->hasZoomStepSize) return false;
    char text[kZoomTextSize];
    std::snprintf(text, sizeof text, kMountZoomStepSizeFormat, size);
    SendMount(text);
    // True means the text was handed over for a model that knows the setting, not that the mount
    // has confirmed the size.
    return true;
}

int PanTiltZoomWrapper::GetMountZoomSpeed() {
    const MountModel* model = UsedMountModel();
    std::string status;
    if (!model || !model->hasZoomSpeed || !ReadMountStatus(status)) return -1;
    return FindDecimal(status, kKeyZoomSpeed);
}

bool PanTiltZoomWrapper::SetMountZoomSpeed(int speed) {
    const MountModel* model = UsedMountModel();
    if (!model || !model->hasZoomSpeed) return false;
    char text[kZoomTextSize];
    std::snprintf(text, sizeof text, kMountZoomSpeedFormat, speed);
    SendMount(text);
    return true;
}

// ---------------------------------------------------------------------------
// Focus and recording

void PanTiltZoomWrapper::FocusFar() { PtzRequest(PTZ_FOCUS_FAR); }

void PanTiltZoomWrapper::FocusNear() { PtzRequest(PTZ_FOCUS_NEAR); }

void PanTiltZoomWrapper::FocusStop() {
    // Straight from this thread first, so the mount stops without waiting
    // for whatever the control thread is doing.
    SendMount(kMountFocusStop);
    PtzRequest(PTZ_FOCUS_STOP);
}

void PanTiltZoomWrapper::OnFocus(int direction) {
    // With digital zoom in use neither branch applies and a focus order does nothing.
    if (IsFireWireZoomActive())
        AvcFocus(m_zoomDeviceTransport.get(), direction);
    else if (IsMountZoomActive())
        SendMount(direction > 0 ? kMountFocusFar : kMountFocusNear);
}

void PanTiltZoomWrapper::OnFocusStop() {
    // Sent again although FocusStop already did: a focus order that the control thread was still
    // working on may have reached the mount after that first stop, and this one follows it.
    SendMount(kMountFocusStop);
    if (IsFireWireZoomActive()) AvcFocus(m_zoomDeviceTransport.get(), 0);
}

void PanTiltZoomWrapper::SetAutoFocus(bool on) { PtzRequest(on ? PTZ_AUTO_FOCUS_ON : PTZ_AUTO_FOCUS_OFF); }

void PanTiltZoomWrapper::OnAutoFocus(bool on) {
    if (IsFireWireZoomActive()) {
        AvcSetAutoFocus(m_zoomDeviceTransport.get(), on);
    } else if (IsMountZoomActive()) {
        const MountModel* model = UsedMountModel();
        if (!model) return;
        // A toggling mount gets the same text for on and off, so the result depends on the state
        // it was in.
        if (model->autoFocusSwitch == MountModel::AutoFocusSwitch::OnOff)
            SendMount(on ? kMountAutoFocusOn : kMountAutoFocusOff);
        else
            SendMount(kMountToggleAutoFocus);
    }
}

int PanTiltZoomWrapper::ReadAutoFocus() {
    // The result 0 stands for "off" as well as for "cannot be read"; callers cannot tell the two
    // apart.
    if (IsFireWireZoomActive()) return AvcGetAutoFocus(m_zoomDeviceTransport.get()) ? 1 : 0;
    if (IsMountZoomActive()) {
        const MountModel* model = UsedMountModel();
        std::string status, value;
        if (model && model->autoFocusReading == MountModel::AutoFocusReading::FromStatus && ReadMountStatus(status) &&
            FindValue(status, kKeyAutoFocus, value))
            return value.find(kAutoFocusOnText) != std::string::npos ? 1 : 0;
    }
    return 0;
}

void PanTiltZoomWrapper::SetRecord(bool on) {
    // The two halves are independent: the camcorder is told through the control thread, while the
    // mount gets its text directly from the calling thread, whatever the zoom method is.
    if (IsFireWireZoomActive()) PtzRequest(on ? PTZ_RECORD_ON : PTZ_RECORD_PAUSE);
    const MountModel* model = UsedMountModel();
    if (MountReady() && model && model->togglesRecord) SendMount(kMountToggleRecord);
}

void PanTiltZoomWrapper::GetRecordState(int& state) const {
    const MountModel* model = UsedMountModel();
    // The cached state is what the status timer last stored, so it can lag behind the tape by one
    // timer period.
    state = model && model->recordReading == MountModel::RecordReading::AlwaysZero ? 0 : m_recordState.load();
}

bool PanTiltZoomWrapper::HasFocusControl() const {
    if (IsFireWireZoomActive()) return true;
    // Judged by the mount's version alone, without asking whether the mount is the chosen zoom
    // method.
    const MountModel* model = UsedMountModel();
    return model && model->countsAsFocusControl;
}

void PanTiltZoomWrapper::OnStatusTimer() {
    m_autoFocusState = ReadAutoFocus() != 0;
    // Stays -1 unless the camcorder is the active zoom device, so a state from an earlier device
    // does not linger.
    int state = -1;
    if (IsFireWireZoomActive()) GetRecordMode(m_zoomDeviceTransport.get(), state);
    m_recordState = state;
}

// ---------------------------------------------------------------------------
// Pan and tilt

void PanTiltZoomWrapper::PanOrMove(std::atomic<std::int32_t>& axis, int delta, std::uint8_t edge, double mountX,
                                   double mountY) {
    CancelPresetMove();
    if (m_canPan && !(m_edgeFlags & edge)) {
        axis += delta;
    } else if (MountReady()) {
        MoveMountBy(mountX, mountY);
    } else {
        // The scaler clamps the offset again on the next frame.
        axis += delta;
    }
}

bool PanTiltZoomWrapper::MoveCamera(MotionAxis axis, double steps) {
    if (!IsCameraPanTiltActive()) return false;
    auto camera = CameraMotion();
    if (!camera) return false;
    CancelPresetMove();
    // An axis the camera lacks stays put rather than moving the digital window under the camera's own.
    if (camera->Has(axis)) camera->Step(axis, steps);
    return true;
}

void PanTiltZoomWrapper::PanLeft(int step) {
    if (MoveCamera(MotionAxis::Pan, -step)) return;
    PanOrMove(m_panX, -step, kEdgeHorizontalNegative, kMountPanPerStep * step, 0.0);
}

void PanTiltZoomWrapper::PanRight(int step) {
    if (MoveCamera(MotionAxis::Pan, step)) return;
    PanOrMove(m_panX, step, kEdgeHorizontalPositive, -kMountPanPerStep * step, 0.0);
}

void PanTiltZoomWrapper::TiltUp(int step) {
    if (MoveCamera(MotionAxis::Tilt, step)) return;
    PanOrMove(m_panY, step, kEdgeVerticalPositive, 0.0, -kMountTiltPerStep * step);
}

void PanTiltZoomWrapper::TiltDown(int step) {
    if (MoveCamera(MotionAxis::Tilt, -step)) return;
    PanOrMove(m_panY, -step, kEdgeVerticalNegative, 0.0, kMountTiltPerStep * step);
}

void PanTiltZoomWrapper::PanTiltHome() {
    CancelPresetMove();
    if (IsCameraPanTiltActive()) {
        if (auto camera = CameraMotion()) camera->PanTiltHome();
    } else if (MountReady()) {
        if (CSwivelrig* mount = g_swivelrig) mount->MoveTo(0.0f, 0.0f);
    } else if (m_canPan) {
        m_panX = 0;
        m_panY = 0;
    }
}

void PanTiltZoomWrapper::PadMove(int dx, int dy) {
    CancelPresetMove();
    if (IsCameraPanTiltActive()) {
        if (auto camera = CameraMotion()) {
            camera->Step(MotionAxis::Pan, dx / kPadMountDivisor);
            camera->Step(MotionAxis::Tilt, dy / kPadMountDivisor);
        }
        return;
    }
    const double mountX = -dx / kPadMountDivisor;
    const double mountY = -dy / kPadMountDivisor;
    if (!m_canPan) {
        if (MountReady()) MoveMountBy(mountX, mountY);
        return;
    }
    m_panX += dx;
    m_panY += dy;
    if (!MountReady()) return;
    const std::uint8_t flags = m_edgeFlags;
    const bool atX = flags & (dx > 0 ? kEdgeHorizontalPositive : kEdgeHorizontalNegative);
    const bool atY = flags & (dy > 0 ? kEdgeVerticalPositive : kEdgeVerticalNegative);
    if (atX)
        MoveMountBy(mountX, atY ? mountY : 0.0);
    else if (atY)
        MoveMountBy(0.0, mountY);
}

void PanTiltZoomWrapper::AimBy(int dx, int dy) {
    // The scaler counts pan offsets in camera pixels where the enlarged
    // picture overflows the output both ways (it crops, then enlarges), and
    // otherwise in pixels of the picture it places, which are output pixels.
    const float zoom = m_zoomFactor;
    const std::int32_t cameraWidth = m_frameCameraWidth, cameraHeight = m_frameCameraHeight;
    const bool cropped = std::fabs(zoom - 1.0f) >= kScaleUnityTolerance &&
                         static_cast<float>(cameraWidth) * zoom > static_cast<float>(m_frameOutputWidth.load()) &&
                         static_cast<float>(cameraHeight) * zoom > static_cast<float>(m_frameOutputHeight.load());
    const double scale = cropped && zoom > 0.0f ? 1.0 / zoom : 1.0;
    // Rows run bottom-up in the scaler, so a positive tilt offset looks higher.
    PadMove(static_cast<int>(std::lround(dx * scale)), -static_cast<int>(std::lround(dy * scale)));
}

void PanTiltZoomWrapper::MoveTo(int x, int y) {
    if (IsCameraPanTiltActive()) {
        // The camera's own units (arc seconds), passed through as the mount's are.
        if (auto camera = CameraMotion()) camera->MoveTo(x, y);
        return;
    }
    if (!MountReady()) return;
    if (CSwivelrig* mount = g_swivelrig) mount->MoveTo(static_cast<float>(x), static_cast<float>(y));
}

bool PanTiltZoomWrapper::CanPanTilt() const { return m_canPan != 0 || MountReady() || IsCameraPanTiltActive(); }

// ---------------------------------------------------------------------------
// Presets

void PanTiltZoomWrapper::SetDigitalZoom(float factor) {
    CancelPresetMove();
    m_zoomFactor = factor;
}

void PanTiltZoomWrapper::SetPresetOwner(const std::string& owner) {
    std::string texts[kPresetValueCount];
    const std::string key = owner.empty() ? kNoDeviceText : owner;
    LoadPresetTexts(key, texts);
    std::lock_guard<std::mutex> guard(m_presetLock);
    m_presetOwner = key;
    m_presetMove.Cancel();
    for (int i = 0; i < kPresetCount; ++i) m_presets[i] = DecodePreset(texts[i]);
}

bool PanTiltZoomWrapper::ReadMountPosition(float& x, float& y) {
    CSwivelrig* mount = g_swivelrig;
    float readX = 0, readY = 0;
    if (!mount || !mount->GetPosition(readX, readY)) return false;
    // The service's numbers: only finite ones of a sane size are a position.
    const auto sane = [](float v) { return std::isfinite(v) && std::fabs(v) <= kMaxMountPosition; };
    if (!sane(readX) || !sane(readY)) return false;
    x = readX;
    y = readY;
    return true;
}

void PanTiltZoomWrapper::SetMountPresetOwner(const std::string& description) {
    std::string name;
    if (!FindValue(description, kKeyExtendedName, name) || name.empty()) return;
    const std::string owner = kMountPresetPrefix + name;
    {
        std::lock_guard<std::mutex> guard(m_presetLock);
        if (owner == m_mountPresetOwner) return;
    }
    std::string texts[kPresetValueCount];
    LoadPresetTexts(owner, texts);
    std::lock_guard<std::mutex> guard(m_presetLock);
    m_mountPresetOwner = owner;
    for (int i = 0; i < kPresetCount; ++i) m_mountPresets[i] = DecodePreset(texts[i]);
}

PresetResult PanTiltZoomWrapper::StorePreset(int number) {
    if (!IsPresetNumber(number)) return PresetResult::OutOfRange;
    PtzPreset preset;
    preset.method = ZOOM_DIGITAL;
    preset.zoom = m_zoomFactor;
    preset.panX = m_panX;
    preset.panY = m_panY;
    if (IsCameraZoomActive() || IsCameraPanTiltActive()) {
        if (auto camera = CameraMotion()) {
            preset.method = ZOOM_CAMERA;
            preset.camera = camera->Position();
        }
    } else if (IsFireWireZoomActive()) {
        preset.method = ZOOM_IEEE1394;
        preset.teleMs = TeleMs();
    }
    std::optional<PtzPreset> mountPreset;
    float mountX = 0, mountY = 0;
    if (MountReady() && ReadMountPosition(mountX, mountY)) {
        mountPreset = PtzPreset{};
        mountPreset->method = ZOOM_MOUNT;
        mountPreset->mountX = mountX;
        mountPreset->mountY = mountY;
    }
    std::string owner, mountOwner;
    {
        std::lock_guard<std::mutex> guard(m_presetLock);
        m_presets[number - kFirstPreset] = preset;
        owner = m_presetOwner.empty() ? kNoDeviceText : m_presetOwner;
        if (mountPreset && !m_mountPresetOwner.empty()) {
            m_mountPresets[number - kFirstPreset] = mountPreset;
            mountOwner = m_mountPresetOwner;
        }
    }
    SavePresetText(owner, number, EncodePreset(preset));
    if (!mountOwner.empty()) SavePresetText(mountOwner, number, EncodePreset(*mountPreset));
    return PresetResult::Done;
}

PresetResult PanTiltZoomWrapper::RecallPreset(int number) {
    if (!IsPresetNumber(number)) return PresetResult::OutOfRange;
    m_autoFraming.PauseAfterManualMove();
    std::optional<PtzPreset> preset, mountPreset;
    {
        std::lock_guard<std::mutex> guard(m_presetLock);
        preset = m_presets[number - kFirstPreset];
        mountPreset = m_mountPresets[number - kFirstPreset];
        if (!preset && !mountPreset) return PresetResult::NotStored;
        // Under a device's zoom the window is only fitted, so it has nowhere to glide.
        if (preset && !HasDeviceZoom()) {
            // From wherever the window is now, a glide of this one included.
            const DigitalPosition from{m_zoomFactor, m_panX, m_panY};
            const DigitalPosition to{ClampZoom(preset->zoom), preset->panX, preset->panY};
            m_presetMove.Begin(from, to, Now(), m_presetMoveMs);
        }
    }
    if (preset && !preset->camera.Empty() && (IsCameraZoomActive() || IsCameraPanTiltActive()))
        if (auto camera = CameraMotion()) camera->Glide(preset->camera, m_presetMoveMs);
    // The camcorder zooms at its own speed, so its part takes as long as it takes.
    if (preset && preset->teleMs && IsFireWireZoomActive()) {
        const std::uint32_t teleMs = *preset->teleMs;
        PtzRequest(PTZ_ZOOM_TO, reinterpret_cast<LPARAM>(&teleMs));
    }
    if (mountPreset && MountReady())
        if (CSwivelrig* mount = g_swivelrig) mount->MoveTo(mountPreset->mountX, mountPreset->mountY);
    return PresetResult::Done;
}

bool PanTiltZoomWrapper::IsPresetStored(int number) const {
    if (!IsPresetNumber(number)) return false;
    std::lock_guard<std::mutex> guard(m_presetLock);
    return m_presets[number - kFirstPreset].has_value() || m_mountPresets[number - kFirstPreset].has_value();
}

bool PanTiltZoomWrapper::IsPresetMoving() const {
    if (m_zoomingTo) return true;
    if (auto camera = CameraMotion(); camera && camera->IsGliding()) return true;
    std::lock_guard<std::mutex> guard(m_presetLock);
    return m_presetMove.Active();
}

void PanTiltZoomWrapper::CancelPresetMove() {
    if (auto camera = CameraMotion()) camera->CancelGlide();
    std::lock_guard<std::mutex> guard(m_presetLock);
    m_presetMove.Cancel();
}

bool PanTiltZoomWrapper::SamplePresetMove(DigitalPosition& position) {
    std::lock_guard<std::mutex> guard(m_presetLock);
    return m_presetMove.Sample(Now(), position);
}

// ---------------------------------------------------------------------------
// The FireWire zoom device and the zoom method

void PanTiltZoomWrapper::SetZoomDevice(const DeviceRecord& record) {
    {
        // The lock must be released before the request below. The control thread takes it in
        // ReleaseDevice and OpenDevice while this thread waits for the answer, so holding it would
        // block both for good.
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_zoomDevice = record;
    }
    const DeviceRecord stored = record;
    const bool opened = PtzRequest(PTZ_OPEN_DEVICE, reinterpret_cast<LPARAM>(&stored)) == 1;
    // Set after the request and not before, because OpenDevice begins with ReleaseDevice, which
    // clears the flag.
    m_fireWireZoomAvailable = opened;
    if (!opened) {
        // Without a control window the request never ran, so the record is cleared here.
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_zoomDevice = NoDevice();
    }
    RunZoomMethodChoice();
}

void PanTiltZoomWrapper::ReleaseZoomDevice() {
    // Without a window there is no thread to ask, so the device is released right here.
    if (m_controlWindow)
        PtzRequest(PTZ_RELEASE_DEVICE);
    else
        ReleaseDevice();
}

void PanTiltZoomWrapper::GetZoomDevice(DeviceRecord& record) const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    record = m_zoomDevice;
}

void PanTiltZoomWrapper::RunZoomMethodChoice() {
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    const bool fireWire = m_fireWireZoomAvailable;
    const bool mount = m_mountZoomAvailable;
    bool choiceNeeded = false;
    if (stored.zoom_method != ZOOM_UNSET) {
        // A stored choice of the camera's own controls, with a camera that has
        // none, zooms digitally without asking: webcams come and go.
        choiceNeeded = (stored.zoom_method == ZOOM_IEEE1394 && !fireWire) || (stored.zoom_method == ZOOM_MOUNT && !mount);
    } else if (fireWire) {
        // With both devices the method stays unset (so zooming is digital)
        // until the user chooses, whichever device turned up first.
        choiceNeeded = mount;
        m_zoomMethod = mount ? ZOOM_UNSET : ZOOM_IEEE1394;
    } else {
        // A camera that moves itself serves when nothing else can.
        m_zoomMethod = mount ? ZOOM_MOUNT : IsCameraMotionAvailable() ? ZOOM_CAMERA : ZOOM_DIGITAL;
    }
    if (HWND window = m_methodChoiceWindow) PostMessage(window, m_methodChoiceMessage, choiceNeeded ? 1 : 0, 0);
    NoteZoomInUse();
}

void PanTiltZoomWrapper::OnMountNotify(int status, int handle) {
    CSwivelrig* mount = g_swivelrig;
    if (!mount) return;
    const int used = mount->GetUsedHandle();
    if (used >= 0 && handle == used) g_swivelrig_ready = status == kMountStatusInitialized ? 1 : 0;
    if (used == -1) g_swivelrig_ready = 0;
    if (MountReady()) {
        // The used mount's description: a notification about another mount
        // must not lend that mount's version to the used one.
        char description[swivelrig::kDescriptionSize] = {};
        if (mount->GetDeviceDescription(used, description)) {
            std::string version;
            if (FindValue(std::string_view(description, strnlen(description, sizeof description)), kKeyVersion, version))
                g_swivelrig_version.Set(version);
            SetMountPresetOwner(std::string(description, strnlen(description, sizeof description)));
        } else {
            g_swivelrig_version.Set("");
        }
    }
    m_mountZoomAvailable = MountReady() && UsedMountModel() != nullptr;
    RunZoomMethodChoice();
}

// ---------------------------------------------------------------------------
// The video path

int PanTiltZoomWrapper::DigitalZoomCallback(std::uint8_t* buffers[2], int widths[2], int heights[2],
                                            platform::FramePixels pixels, void* context) {
    auto* self = static_cast<PanTiltZoomWrapper*>(context);
    if (!self || !buffers || !widths || !heights) return 0;
    self->m_frameCameraWidth = widths[0];
    self->m_frameCameraHeight = heights[0];
    self->m_frameOutputWidth = widths[1];
    self->m_frameOutputHeight = heights[1];
    if (self->HasDeviceZoom()) {
        // The camcorder zooms; the picture is only fitted, never zoomed digitally.
        float factor = 1.0f;
        if (self->m_fitHeight && heights[0] > 0) factor = static_cast<float>(heights[1]) / static_cast<float>(heights[0]);
        self->m_zoomFactor = factor;
    }
    DigitalPosition glide;
    if (!self->HasDeviceZoom() && self->SamplePresetMove(glide)) {
        self->m_zoomFactor = glide.zoom;
        self->m_panX = glide.panX;
        self->m_panY = glide.panY;
    }
    DigitalView framed{self->m_zoomFactor, self->m_panX, self->m_panY};
    const FramingFrame frame{buffers[0], widths[0], heights[0], widths[1], heights[1], pixels};
    // With the camcorder's or the mount's zoom the framing steers the device
    // (the main window's framing steps); otherwise it moves the digital window.
    if (self->HasDeviceZoom()) self->m_autoFraming.OnDeviceFrame(frame);
    else if (self->m_autoFraming.OnFrame(frame, framed)) {
        self->m_zoomFactor = framed.zoom;
        self->m_panX = framed.panX;
        self->m_panY = framed.panY;
    }
    // Written back only when clamped, and only over the value read: a zoom
    // step of the control thread in between wins.
    float seen = self->m_zoomFactor;
    const float factor = ClampZoom(seen);
    if (factor != seen) self->m_zoomFactor.compare_exchange_strong(seen, factor);

    const std::int32_t panX = self->m_panX;
    const std::int32_t panY = self->m_panY;
    std::int32_t clampedX = panX, clampedY = panY;
    std::int32_t canPan = self->m_canPan;
    std::uint8_t edges = self->m_edgeFlags;
    self->m_scaler.ScaleFrame(buffers, widths, heights, clampedX, clampedY, canPan, factor, factor, edges,
                              self->m_zoomQuality, pixels);
    // A pan step made while this frame was drawn wins; the next frame clamps it.
    std::int32_t expected = panX;
    self->m_panX.compare_exchange_strong(expected, clampedX);
    expected = panY;
    self->m_panY.compare_exchange_strong(expected, clampedY);
    self->m_canPan = canPan;
    self->m_edgeFlags = edges;
    return 0;
}
