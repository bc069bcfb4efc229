#pragma once
// Auto-framing on the digital window: on every frame it hands the detector
// thread a grey copy now and then, takes whatever faces it found, moves the
// framing controller's crop and turns it into the zoom factor and the pan
// offsets the scaler draws with. A manual zoom or pan pauses it for a few
// seconds; afterwards it starts again from what the user left, which is
// then the framing it eases back to when the face is gone.
//
// Thread rule: SetDetectorFactory, SetEnabled and PauseAfterManualMove on the user-interface thread; OnFrame on the streaming thread.
// Lock rule: none; the two threads share only atomics, and the detector thread object lives as long as this one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framing/DeviceOffsets.h"
#include "framing/DigitalCrop.h"
#include "framing/FaceDetectorThread.h"
#include "framing/FramingController.h"
#include "framing/IFaceDetector.h"
#include "platform/media/FramePixels.h"

// A copy goes to the detector at most every this many frames.
inline constexpr int kOfferEveryFrames = 3;
// A manual zoom or pan pauses the framing this long.
inline constexpr std::uint32_t kManualPauseMs = 5000;

// One camera frame as the frame path has it, with the output's size.
struct FramingFrame {
    const std::uint8_t* camera = nullptr;
    int cameraWidth = 0;
    int cameraHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp;
};

class AutoFraming {
public:
    using Clock = std::function<std::uint32_t()>;
    // Makes the detector when the framing is first switched on; none and a
    // reason when it cannot.
    using DetectorFactory = std::function<std::unique_ptr<IFaceDetector>(std::string& error)>;

    explicit AutoFraming(Clock clock = {});
    ~AutoFraming();
    AutoFraming(const AutoFraming&) = delete;
    AutoFraming& operator=(const AutoFraming&) = delete;

    void SetDetectorFactory(DetectorFactory factory) { m_factory = std::move(factory); }
    // The strongest zoom the digital window allows; the crop never gets smaller.
    void SetMaxZoom(float zoom) { m_maxZoom = zoom; }
    // Switches the framing on (false and a reason when there is no detector) or off.
    bool SetEnabled(bool on, std::string* error = nullptr);
    bool IsEnabled() const { return m_enabled; }
    void PauseAfterManualMove();
    bool IsPaused() const;

    // Streaming thread: true when it set `view` (which holds the command
    // layer's current window on the way in). The first frame after the
    // framing was switched off gets the user's own framing back.
    bool OnFrame(const FramingFrame& frame, DigitalView& view);
    // Streaming thread, while a mount or an optical zoom frames instead: the
    // same detection and controller over the whole picture, whose wish
    // DeviceWish hands to the user-interface thread.
    void OnDeviceFrame(const FramingFrame& frame);
    DeviceOffsets DeviceWish() const;

    // For tests: the detector thread, once made.
    FaceDetectorThread* DetectorThread() const { return m_detector.load(); }
    const FramingController& Controller() const { return m_controller; }

private:
    std::uint32_t Now() const;

    const Clock m_clock;
    DetectorFactory m_factory;                       // user-interface thread
    std::unique_ptr<FaceDetectorThread> m_ownedDetector;  // user-interface thread
    std::atomic<FaceDetectorThread*> m_detector{nullptr};
    std::atomic<bool> m_enabled{false};
    std::atomic<float> m_maxZoom{3.0f};
    std::atomic<bool> m_pauseSet{false};
    std::atomic<std::uint32_t> m_pauseUntil{0};
    std::atomic<float> m_userZoom{1.0f};
    std::atomic<std::int32_t> m_userPanX{0};
    std::atomic<std::int32_t> m_userPanY{0};

    std::atomic<bool> m_deviceFollowing{false};
    std::atomic<float> m_deviceDx{0};
    std::atomic<float> m_deviceDy{0};
    std::atomic<float> m_deviceSize{1};

    // Streaming thread.
    // Runs the detection and the controller for this frame; false when the framing is off or paused.
    bool Track(const FramingFrame& frame, const DigitalView& current, bool device, CropWindow& crop);
    bool m_device = false;  // the last frames were framed by a device
    FramingController m_controller;
    bool m_driving = false;
    int m_frameCount = 0;
    FrameSizes m_sizes;
};
