#pragma once
// The one command layer between the user's pan, tilt, zoom, focus and record
// actions and what carries them out: the digital window on every frame, the
// motorized mount (g_swivelrig), a FireWire camcorder's AV/C commands, the
// same camcorder commands relayed as text by a mount with a camcorder port,
// or the loaded USB camera's own pan, tilt and zoom controls.
//
// Every hardware action runs on a private control thread that owns a hidden
// window with two timers (500 ms status, 50 ms zoom); the user-interface
// thread reaches it by synchronous requests (WM_PTZ_REQUEST), so requests are
// carried out one at a time and in order. Pan and tilt run on the caller's
// thread. DigitalZoomCallback runs on the capture graph's streaming thread.
//
// Error model: operations give true/false (or 0/1 as their request does).
// Mount and camcorder commands are fire-and-forget: their results are not
// looked at. Requests before Start or after Stop do nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framing/AutoFraming.h"
#include "platform/kernel/Event.h"
#include "platform/media/ComPtr.h"
#include "platform/media/FramePixels.h"
#include "platform/media/IAMExtTransport.h"
#include "platform/media/IBaseFilter.h"
#include "platform/message/Window.h"
#include "ptz/MountModel.h"
#include "ptz/PresetMove.h"
#include "ptz/PtzPreset.h"
#include "ptz/PtzRequestCode.h"
#include "ptz/UvcCameraMotion.h"
#include "ptz/ZoomMethod.h"
#include "video/DeviceRecord.h"
#include "zoom/scale_image2.h"

// Limits of the digital zoom factor (1.0 shows the whole picture).
inline constexpr float kMinZoomFactor = 0.1f;
inline constexpr float kMaxZoomFactor = 3.0f;
// A zoom start moves the digital factor by step / 50, each repeat of a held
// button by step / 100.
inline constexpr float kZoomStartDivisor = 50.0f;
inline constexpr float kZoomRepeatDivisor = 100.0f;
// A button held longer than this starts repeating (mount and digital zoom).
inline constexpr std::uint32_t kZoomRepeatDelayMs = 1000;
// An optical zoom lasts at least optical step times this.
inline constexpr std::uint32_t kOpticalStepMs = 500;
inline constexpr std::uint32_t kStatusTimerMs = 500;
inline constexpr std::uint32_t kZoomTimerMs = 50;
// Stop waits this long for the control thread before it says so in the trace.
inline constexpr std::uint32_t kStopWaitMs = 1000;
// Our message layer takes no timer id 0, so the status timer (the first) and
// the zoom timer (the second) are numbered from 1.
inline constexpr platform::UINT_PTR kStatusTimerId = 1;
inline constexpr platform::UINT_PTR kZoomTimerId = 2;
// The mount client's notification slot of the control window.
inline constexpr int kMountNotifySlot = 0;
// The mount status code of a mount that reported "initialized".
inline constexpr int kMountStatusInitialized = 2;
// Room for every zoom text this layer writes ("optical", " 50%", a short "z=" value).
inline constexpr std::size_t kZoomTextSize = 64;
// Pan steps become mount moves of these many units per pixel of pan.
inline constexpr double kMountPanPerStep = 0.4;
inline constexpr double kMountTiltPerStep = 0.5;
inline constexpr double kPadMountDivisor = 5.0;
// A camcorder tells nothing of where its zoom stands, so the layer counts
// the milliseconds it has zoomed towards tele since the wide end, less those
// back, up to this.
inline constexpr std::uint32_t kMaxTrackedTeleMs = 60000;
// A preset's optical zoom this close to where the camcorder stands is left as it is.
inline constexpr std::uint32_t kMinOpticalMoveMs = 50;
// A mount position the service reports beyond this is taken for nonsense.
inline constexpr double kMaxMountPosition = 1.0e6;
// The registry owner of a mount's presets: this and the mount's extended name.
inline constexpr const char* kMountPresetPrefix = "mount:";

// Thread rule: public operations on the user-interface thread; requests, timers and notifications on the control thread; DigitalZoomCallback on the streaming thread.
// Lock rule: m_recordLock guards the zoom device record, m_presetLock the presets and the glide, m_cameraLock the camera's controls (never two at once); every other shared field is a single atomic value.
class PanTiltZoomWrapper {
public:
    using Clock = std::function<std::uint32_t()>;

    // Start status: what the control thread reported when it came up.
    enum StartStatus : std::int32_t {
        START_OK = 0,
        START_NO_MODULE = 1,
        START_NO_WINDOW_CLASS = 2,
        START_NO_WINDOW = 3,
    };

    // What tests change: the millisecond clock of the zoom timing (the
    // platform tick unless given) and the two timer periods.
    struct Environment {
        Clock clock;
        std::uint32_t statusTimerMs = kStatusTimerMs;
        std::uint32_t zoomTimerMs = kZoomTimerMs;
    };

    PanTiltZoomWrapper();
    explicit PanTiltZoomWrapper(Environment environment);
    virtual ~PanTiltZoomWrapper();
    PanTiltZoomWrapper(const PanTiltZoomWrapper&) = delete;
    PanTiltZoomWrapper& operator=(const PanTiltZoomWrapper&) = delete;

    // Life cycle.
    bool Start();
    void Stop();
    void Reset();
    void SetZoomChangeWindow(platform::HWND window, platform::UINT message);
    void SetMethodChoiceWindow(platform::HWND window, platform::UINT message);
    // Set by the main window from the splitter settings.
    void SetZoomQuality(int quality) { m_zoomQuality = quality; }
    int GetZoomQuality() const { return m_zoomQuality; }
    void SetFitHeight(bool fit) { m_fitHeight = fit ? 1 : 0; }
    bool GetFitHeight() const { return m_fitHeight != 0; }

    // Zoom.
    void ZoomStart(int direction);
    void ZoomStop();
    void ZoomStopAfterOneStep();
    void ZoomHome();
    void GetDigitalZoom(float& factor) const { factor = m_zoomFactor; }
    void SetDigitalZoom(float factor);
    // The text the Dashboard shows, cut to size - 1 characters.
    void GetZoomText(char* buffer, std::size_t size);
    ZoomMethod GetZoomMethod() const { return m_zoomMethod; }
    bool SetZoomMethod(ZoomMethod method);
    int GetDigitalZoomStep() const { return m_digitalStep; }
    void SetDigitalZoomStep(int step) { m_digitalStep = step; }
    int GetOpticalZoomStep() const { return m_opticalStep; }
    void SetOpticalZoomStep(int step) { m_opticalStep = step; }
    int GetMountZoomStepSize();
    bool SetMountZoomStepSize(int size);
    int GetMountZoomSpeed();
    bool SetMountZoomSpeed(int speed);
    bool IsFireWireZoomActive() const;
    bool IsMountZoomActive() const;
    // The camera's own zoom, and its own pan and tilt: method ZOOM_CAMERA
    // with a loaded camera that offers them. A camera that only zooms is
    // panned digitally; one that only pans and tilts is zoomed digitally.
    bool IsCameraZoomActive() const;
    bool IsCameraPanTiltActive() const;
    bool HasDeviceZoom() const { return IsFireWireZoomActive() || IsMountZoomActive() || IsCameraZoomActive(); }
    bool IsFireWireZoomAvailable() const { return m_fireWireZoomAvailable; }
    bool IsMountZoomAvailable() const { return m_mountZoomAvailable; }
    bool IsCameraMotionAvailable() const { return m_cameraZoom || m_cameraPanTilt; }

    // Focus and recording.
    void FocusFar();
    void FocusNear();
    void FocusStop();
    void SetAutoFocus(bool on);
    void SetRecord(bool on);
    bool GetAutoFocusState() const { return m_autoFocusState; }
    void GetRecordState(int& state) const;
    bool HasFocusControl() const;

    // Pan and tilt, on the caller's thread.
    void PanLeft(int step);
    void PanRight(int step);
    void TiltUp(int step);
    void TiltDown(int step);
    void PanTiltHome();
    void PadMove(int dx, int dy);
    // Moves the view by dx, dy pixels of the output picture (x to the right,
    // y downwards), so that what was shown there comes to the centre: a click
    // on the web page's picture, or a drag across it.
    void AimBy(int dx, int dy);
    void MoveTo(int x, int y);
    bool CanPanTilt() const;

    // Presets, nine per camera and nine per mount. The camera's hold the
    // digital window and, with method ZOOM_CAMERA, the camera's own axes; the
    // used mount's hold its position. The owner is the loaded camera's path;
    // setting it loads that camera's presets, and the mount's are loaded when
    // a mount is ready. A store takes what is there; a recall glides the
    // digital window over the move time, one step per frame, and the camera's
    // axes on the 50 ms tick, and sends the mount to its position at the
    // mount's own pace. Any zoom or pan command ends a glide where it has got to.
    void SetPresetOwner(const std::string& owner);
    PresetResult StorePreset(int number);
    PresetResult RecallPreset(int number);
    bool IsPresetStored(int number) const;
    void SetPresetMoveMs(std::uint32_t ms) { m_presetMoveMs = ms; }
    bool IsPresetMoving() const;

    // Auto-framing of the digital window; the main window gives it its
    // detector. A manual zoom or pan from the Dashboard pauses it.
    AutoFraming& Framing() { return m_autoFraming; }
    void PauseFraming() { m_autoFraming.PauseAfterManualMove(); }

    // The FireWire zoom device.
    void SetZoomDevice(const DeviceRecord& record);
    void ReleaseZoomDevice();
    void GetZoomDevice(DeviceRecord& record) const;

    // The loaded camera, whose own pan, tilt and zoom controls serve method
    // ZOOM_CAMERA when it has them. Each runs the zoom method choice.
    void SetCameraDevice(const DeviceRecord& record);
    void ReleaseCameraDevice();

    // The capture graph's zoom callback (a FrameCallback); context is the wrapper.
    static int DigitalZoomCallback(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
                                   void* context);

    // The digital window's state, as the last frame and the pan operations left it.
    int PanX() const { return m_panX; }
    int PanY() const { return m_panY; }
    bool CanPanDigitally() const { return m_canPan != 0; }
    std::uint8_t EdgeFlags() const { return m_edgeFlags; }
    // The control window, none before Start; tests drive its timers with it.
    platform::HWND ControlWindow() const { return m_controlWindow; }

private:
    platform::LRESULT PtzRequest(PtzRequestCode code, platform::LPARAM param = 0);

    // Control thread.
    void ControlThread();
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    platform::LRESULT HandleRequest(platform::WPARAM code, platform::LPARAM param);
    int OpenDevice(const DeviceRecord& record);
    void ReleaseDevice();
    // Every AV/C zoom goes through here, so that the count of tele time stays right.
    void SendAvcZoom(int direction);
    // The camcorder's zoom for a preset: zooms towards it for as long as the count says, the tick stops it.
    void OnZoomTo(std::uint32_t teleMs);
    void OnZoomToTick();
    int OpenCamera(const DeviceRecord& record);
    void ReleaseCamera();
    // The camera's controls when it moves itself, else null.
    std::shared_ptr<UvcCameraMotion> CameraMotion() const;
    // A pan or tilt by the camera itself; false when its pan and tilt are not active.
    bool MoveCamera(UvcCameraMotion::MotionAxis axis, double steps);
    void OnZoomStart(int direction);
    void OnZoomStopOrTick(bool stop);
    void OnZoomHome();
    void OnFocus(int direction);
    void OnFocusStop();
    void OnAutoFocus(bool on);
    int ReadAutoFocus();
    void OnStatusTimer();
    void OnMountNotify(int status, int handle);
    void RunZoomMethodChoice();

    // Any thread.
    std::uint32_t Now() const;
    // Where the camcorder's zoom stands by the count, in milliseconds of tele from the wide end.
    std::uint32_t TeleMs() const;
    const MountModel* UsedMountModel() const;
    bool MountReady() const;
    void AddToZoom(float delta);
    void PostZoomChanged();
    // Tells the zoom-change window when the zoom in use became another
    // (camcorder, mount or digital), whose text it must show at once.
    void NoteZoomInUse();
    void SaveSettings();
    // The mount's status text; false when it cannot be read.
    bool ReadMountStatus(std::string& status);
    // One directional move: digital while there is room, else the mount.
    // Ends a preset glide where it stands: the command that calls it takes over.
    void CancelPresetMove();
    // The next frame's place on a preset glide; false when none runs.
    bool SamplePresetMove(DigitalPosition& position);
    void PanOrMove(std::atomic<std::int32_t>& axis, int delta, std::uint8_t edge, double mountX, double mountY);
    // The used mount's position; false when it tells none that makes sense.
    bool ReadMountPosition(float& x, float& y);
    // Loads the presets of the mount named in its description, when that is another mount.
    void SetMountPresetOwner(const std::string& description);

    const Environment m_environment;

    // The fields in the order of the layer's record.
    std::atomic<platform::HWND> m_controlWindow{nullptr};
    std::atomic<std::int32_t> m_startStatus{START_OK};
    std::unique_ptr<platform::Event> m_startEvent;  // user-interface thread
    std::thread m_controlThread;                    // user-interface thread
    platform::ComPtr<platform::IBaseFilter> m_zoomDeviceFilter;         // control thread
    platform::ComPtr<platform::IAMExtTransport> m_zoomDeviceTransport;  // control thread
    mutable std::mutex m_recordLock;
    DeviceRecord m_zoomDevice;  // m_recordLock
    std::atomic<std::int32_t> m_panX{0};
    std::atomic<std::int32_t> m_panY{0};
    std::atomic<float> m_zoomFactor{1.0f};
    std::atomic<std::int32_t> m_zoomQuality{0};
    std::atomic<std::int32_t> m_canPan{0};
    std::atomic<std::uint8_t> m_edgeFlags{0};
    // Sizes of the last frame's camera and output pictures, for AimBy.
    std::atomic<std::int32_t> m_frameCameraWidth{0};
    std::atomic<std::int32_t> m_frameCameraHeight{0};
    std::atomic<std::int32_t> m_frameOutputWidth{0};
    std::atomic<std::int32_t> m_frameOutputHeight{0};
    std::atomic<std::int32_t> m_fitHeight{0};
    scale_image2 m_scaler;  // streaming thread
    AutoFraming m_autoFraming;
    std::atomic<bool> m_fireWireZoomAvailable{false};
    std::atomic<bool> m_mountZoomAvailable{false};
    std::atomic<ZoomMethod> m_zoomMethod{ZOOM_DIGITAL};
    std::atomic<bool> m_autoFocusState{false};
    std::atomic<std::int32_t> m_recordState{-1};
    std::atomic<bool> m_zooming{false};
    std::atomic<std::uint32_t> m_zoomStartTime{0};
    std::atomic<platform::HWND> m_zoomChangeWindow{nullptr};
    std::atomic<platform::UINT> m_zoomChangeMessage{0};
    std::atomic<platform::HWND> m_methodChoiceWindow{nullptr};
    std::atomic<platform::UINT> m_methodChoiceMessage{0};
    std::atomic<std::int32_t> m_digitalStep{1};
    std::atomic<std::int32_t> m_opticalStep{1};
    std::atomic<std::int32_t> m_zoomDirection{1};
    mutable std::mutex m_cameraLock;
    std::shared_ptr<UvcCameraMotion> m_camera;  // m_cameraLock; opened and released on the control thread
    std::atomic<bool> m_cameraZoom{false};
    std::atomic<bool> m_cameraPanTilt{false};
    // The count of the camcorder's zoom: written by the control thread, read by any (a tick-old value is harmless).
    std::atomic<std::int64_t> m_teleMs{0};         // up to m_avcSince
    std::atomic<std::int32_t> m_avcDirection{0};   // the zoom the camcorder was last told: 1 tele, -1 wide, 0 stop
    std::atomic<std::uint32_t> m_avcSince{0};
    std::atomic<bool> m_zoomingTo{false};          // a preset's optical zoom runs until m_zoomToEndMs
    std::uint32_t m_zoomToEndMs = 0;               // control thread
    enum class ZoomInUse { Digital, FireWire, Mount, Camera };
    std::atomic<ZoomInUse> m_zoomInUse{ZoomInUse::Digital};  // as last told to the zoom-change window

    mutable std::mutex m_presetLock;
    std::string m_presetOwner;                      // m_presetLock
    std::optional<PtzPreset> m_presets[kPresetCount];  // m_presetLock
    PresetMove m_presetMove;                        // m_presetLock
    std::string m_mountPresetOwner;                 // m_presetLock; empty until a mount was ready
    std::optional<PtzPreset> m_mountPresets[kPresetCount];  // m_presetLock
    std::atomic<std::uint32_t> m_presetMoveMs{kDefaultPresetMoveMs};

    // Set by the control thread as its last act, so Stop can wait with a limit.
    platform::Event m_threadEnded{platform::Event::ResetMode::Manual};
};
