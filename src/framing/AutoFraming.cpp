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
    FaceDetectorThread* detector = m_detector.load();
    if (!m_enabled && m_driving) {
        // Switched off: the user's own framing comes back on this frame.
        m_driving = false;
        view = {m_userZoom, m_userPanX, m_userPanY};
        return true;
    }
    if (!m_enabled || !detector || !frame.camera || frame.cameraWidth <= 0 || frame.cameraHeight <= 0 ||
        frame.outputWidth <= 0 || frame.outputHeight <= 0 || IsPaused()) {
        m_driving = false;
        return false;
    }
    const std::uint32_t now = Now();
    const FrameSizes sizes{frame.cameraWidth, frame.cameraHeight, frame.outputWidth, frame.outputHeight};
    if (!m_driving || sizes.cameraWidth != m_sizes.cameraWidth || sizes.cameraHeight != m_sizes.cameraHeight ||
        sizes.outputWidth != m_sizes.outputWidth || sizes.outputHeight != m_sizes.outputHeight) {
        // Starting, resuming after a manual move, or a new size: what the
        // user shows now is the framing to come back to.
        m_sizes = sizes;
        const float outputHeight = static_cast<float>(frame.outputHeight);
        m_controller.SetGeometry({frame.cameraWidth, frame.cameraHeight,
                                  static_cast<float>(frame.outputWidth) / outputHeight, outputHeight / m_maxZoom});
        const CropWindow user = ViewToCrop(view, sizes);
        m_controller.SetUserFraming(user);
        m_controller.Restart(user, now);
        m_userZoom = view.zoom, m_userPanX = view.panX, m_userPanY = view.panY;
        FaceDetection stale;
        detector->TakeResult(stale);
        m_driving = true;
        m_frameCount = 0;
    }
    if (m_frameCount++ % kOfferEveryFrames == 0)
        detector->TryOffer(frame.camera, frame.cameraWidth, frame.cameraHeight, frame.pixels);
    FaceDetection found;
    if (detector->TakeResult(found) && found.frameWidth == frame.cameraWidth && found.frameHeight == frame.cameraHeight)
        m_controller.OnFaces(found.faces, now);
    view = CropToView(m_controller.Step(now), sizes);
    return true;
}
