#include "framing/FramingController.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMsPerSecond = 1000.0f;

// The share of the remaining way that a first-order approach covers in dt.
float ApproachShare(float dtSeconds, float timeConstant) { return 1.0f - std::exp(-dtSeconds / timeConstant); }

}  // namespace

void FramingController::SetGeometry(const FramingGeometry& geometry) {
    m_geometry = geometry;
    m_current = Clamp(m_current);
    m_target = Clamp(m_target);
}

void FramingController::SetUserFraming(const CropWindow& user) {
    m_user = user;
    if (m_phase == Phase::Returning) m_target = Clamp(m_user);
}

void FramingController::Restart(const CropWindow& current, std::uint32_t nowMs) {
    m_current = Clamp(current);
    m_target = m_current;
    m_phase = Phase::Holding;
    m_moving = m_resizing = false;
    m_lastStepMs = m_lastFaceMs = nowMs;
}

float FramingController::MaxHeight() const {
    const float aspect = m_geometry.aspect > 0 ? m_geometry.aspect : 1.0f;
    return std::min(static_cast<float>(m_geometry.frameHeight), static_cast<float>(m_geometry.frameWidth) / aspect);
}

CropWindow FramingController::Clamp(const CropWindow& crop) const {
    const float maxHeight = MaxHeight();
    if (maxHeight <= 0) return crop;
    CropWindow out = crop;
    out.height = std::clamp(out.height, std::min(m_geometry.minHeight, maxHeight), maxHeight);
    const float halfWidth = out.height * m_geometry.aspect / 2;
    const float halfHeight = out.height / 2;
    out.centreX = std::clamp(out.centreX, halfWidth, m_geometry.frameWidth - halfWidth);
    out.centreY = std::clamp(out.centreY, halfHeight, m_geometry.frameHeight - halfHeight);
    return out;
}

CropWindow FramingController::TargetFor(std::span<const FaceBox> faces) const {
    float largest = 0;
    for (const FaceBox& face : faces) largest = std::max(largest, face.height);
    if (largest <= 0) return m_current;
    // The group: every face not much smaller than the largest, so a small
    // false find in the background does not widen the picture.
    float left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const FaceBox& face : faces) {
        if (face.height < largest * kGroupMinFaceShare) continue;
        if (first) {
            left = face.x, top = face.y, right = face.x + face.width, bottom = face.y + face.height;
            first = false;
        } else {
            left = std::min(left, face.x), top = std::min(top, face.y);
            right = std::max(right, face.x + face.width), bottom = std::max(bottom, face.y + face.height);
        }
    }
    const float margin = 2 * kGroupMarginFaces * largest;
    CropWindow target;
    target.height = std::max({largest * kCropHeightPerFace, bottom - top + margin,
                              (right - left + margin) / std::max(m_geometry.aspect, 0.01f)});
    target.centreX = (left + right) / 2;
    target.centreY = (top + bottom) / 2 + target.height * (0.5f - kFaceLevelFromTop);
    return Clamp(target);
}

void FramingController::OnFaces(std::span<const FaceBox> faces, std::uint32_t nowMs) {
    if (faces.empty()) {
        // Hold where the crop stands; Step eases back once the face stays away.
        if (m_phase == Phase::Following) {
            m_phase = Phase::Holding;
            m_target = m_current;
            m_moving = m_resizing = false;
        }
        return;
    }
    m_lastFaceMs = nowMs;
    m_phase = Phase::Following;
    m_target = TargetFor(faces);
}

CropWindow FramingController::Step(std::uint32_t nowMs) {
    const std::uint32_t elapsed = std::min(nowMs - m_lastStepMs, kMaxStepMs);
    m_lastStepMs = nowMs;
    if (m_phase == Phase::Holding && nowMs - m_lastFaceMs >= kLostHoldMs) {
        // Back to the user's framing all the way, not just into the dead band.
        m_phase = Phase::Returning;
        m_target = Clamp(m_user);
        m_moving = m_resizing = true;
    }
    const float dt = static_cast<float>(elapsed) / kMsPerSecond;
    const float speedShare = m_phase == Phase::Returning ? kReturnSpeedShare : 1.0f;

    const float dx = m_target.centreX - m_current.centreX;
    const float dy = m_target.centreY - m_current.centreY;
    const float distance = std::hypot(dx, dy);
    if (!m_moving && distance > kPositionStartBand * m_current.height) m_moving = true;
    if (m_moving && distance <= kPositionStopBand * m_current.height) m_moving = false;
    if (m_moving) {
        const float frameHeight = static_cast<float>(m_geometry.frameHeight);
        const float limit = kMaxPositionSpeed * speedShare * frameHeight * dt;
        const float least = kMinPositionSpeed * frameHeight * dt;
        const float step =
            std::min({std::max(distance * ApproachShare(dt, kPositionTimeConstantS), least), limit, distance});
        m_current.centreX += dx / distance * step;
        m_current.centreY += dy / distance * step;
    }

    const float dh = m_target.height - m_current.height;
    const float relative = m_current.height > 0 ? std::fabs(dh) / m_current.height : 0;
    if (!m_resizing && relative > kSizeStartBand) m_resizing = true;
    if (m_resizing && relative <= kSizeStopBand) m_resizing = false;
    if (m_resizing) {
        const float limit = kMaxSizeRate * speedShare * m_current.height * dt;
        const float least = kMinSizeRate * m_current.height * dt;
        const float step =
            std::min({std::max(std::fabs(dh) * ApproachShare(dt, kSizeTimeConstantS), least), limit, std::fabs(dh)});
        m_current.height += dh > 0 ? step : -step;
    }
    m_current = Clamp(m_current);
    return m_current;
}
