#include "framing/AutoFraming.h"

#include "platform/kernel/Tick.h"

AutoFraming::AutoFraming(Clock clock) : m_clock(std::move(clock)) {}

AutoFraming::~AutoFraming() {
    if (m_ownedDetector) m_ownedDetector->Stop();
}

std::uint32_t AutoFraming::Now() const { return m_clock ? m_clock() : platform::GetTickCount(); }

bool AutoFraming::SetEnabled(bool on, std::string* error) {
    if (!on) {
        m_enabled = false;
        if (m_ownedDetector) m_ownedDetector->Stop();
        return true;
    }
    if (!m_ownedDetector) {
        std::string reason = "no face detector";
        std::unique_ptr<IFaceDetector> detector = m_factory ? m_factory(reason) : nullptr;
        if (!detector) {
            if (error) *error = reason;
            return false;
        }
        m_ownedDetector = std::make_unique<FaceDetectorThread>(std::move(detector), m_clock);
        m_detector = m_ownedDetector.get();
    }
    m_ownedDetector->Start();
    m_enabled = true;
    return true;
}

void AutoFraming::PauseAfterManualMove() {
    m_pauseUntil = Now() + kManualPauseMs;
    m_pauseSet = true;
}

bool AutoFraming::IsPaused() const {
    return m_pauseSet && static_cast<std::int32_t>(Now() - m_pauseUntil.load()) < 0;
}

bool AutoFraming::OnFrame(const FramingFrame& frame, DigitalView& view) {
    if (!m_enabled && m_driving && !m_device) {
        // Switched off: the user's own framing comes back on this frame.
        m_driving = false;
        view = {m_userZoom, m_userPanX, m_userPanY};
        return true;
    }
    CropWindow crop;
    if (!Track(frame, view, false, crop)) return false;
    view = CropToView(crop, m_sizes);
    return true;
}

void AutoFraming::OnDeviceFrame(const FramingFrame& frame) {
    CropWindow crop;
    if (!Track(frame, {}, true, crop)) {
        m_deviceFollowing = false;
        return;
    }
    const float height = static_cast<float>(frame.cameraHeight);
    m_deviceDx = (crop.centreX - frame.cameraWidth / 2.0f) / height;
    m_deviceDy = (crop.centreY - frame.cameraHeight / 2.0f) / height;
    const float largest = m_controller.MaxHeight();
    m_deviceSize = largest > 0 ? crop.height / largest : 1.0f;
    m_deviceFollowing = m_controller.CurrentPhase() == FramingController::Phase::Following;
}

DeviceOffsets AutoFraming::DeviceWish() const {
    return {m_deviceFollowing.load(), m_deviceDx.load(), m_deviceDy.load(), m_deviceSize.load()};
}

bool AutoFraming::Track(const FramingFrame& frame, const DigitalView& current, bool device, CropWindow& crop) {
    FaceDetectorThread* detector = m_detector.load();
    if (!m_enabled || !detector || !frame.camera || frame.cameraWidth <= 0 || frame.cameraHeight <= 0 ||
        frame.outputWidth <= 0 || frame.outputHeight <= 0 || IsPaused()) {
        m_driving = false;
        return false;
    }
    const std::uint32_t now = Now();
    const FrameSizes sizes{frame.cameraWidth, frame.cameraHeight, frame.outputWidth, frame.outputHeight};
    if (!m_driving || device != m_device || sizes.cameraWidth != m_sizes.cameraWidth ||
        sizes.cameraHeight != m_sizes.cameraHeight || sizes.outputWidth != m_sizes.outputWidth ||
        sizes.outputHeight != m_sizes.outputHeight) {
        // Starting, resuming after a manual move, or a new size: what the
        // user shows now is the framing to come back to. A device frames
        // the whole picture, so its target is where the camera should look.
        m_sizes = sizes;
        m_device = device;
        const float outputHeight = static_cast<float>(frame.outputHeight);
        m_controller.SetGeometry({frame.cameraWidth, frame.cameraHeight,
                                  static_cast<float>(frame.outputWidth) / outputHeight, outputHeight / m_maxZoom});
        const CropWindow user =
            device ? m_controller.Clamp({frame.cameraWidth / 2.0f, frame.cameraHeight / 2.0f,
                                         static_cast<float>(frame.cameraHeight)})
                   : ViewToCrop(current, sizes);
        m_controller.SetUserFraming(user);
        m_controller.Restart(user, now);
        if (!device) m_userZoom = current.zoom, m_userPanX = current.panX, m_userPanY = current.panY;
        FaceDetection stale;
        detector->TakeResult(stale);
        m_driving = true;
        m_frameCount = 0;
    }
    const bool offer = m_frameCount == 0;
    m_frameCount = (m_frameCount + 1) % kOfferEveryFrames;  // a count that never runs over
    if (offer) detector->TryOffer(frame.camera, frame.cameraWidth, frame.cameraHeight, frame.pixels);
    FaceDetection found;
    if (detector->TakeResult(found) && found.frameWidth == frame.cameraWidth && found.frameHeight == frame.cameraHeight)
        m_controller.OnFaces(found.faces, now);
    m_controller.Step(now);
    // A device is steered toward the target itself; the digital window follows the smoothed crop.
    crop = device ? m_controller.Target() : m_controller.Current();
    return true;
}
