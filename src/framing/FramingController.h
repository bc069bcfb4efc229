#pragma once
// Turns the faces that the detector reports into a crop of the camera
// picture that moves smoothly: a dead band with hysteresis keeps the picture
// still through small moves and detector noise, the size follows separately
// and more slowly than the position, and both are held to speed limits.
// Between detections it keeps moving toward the last target. When the face
// is lost it holds, then eases back to the user's own framing.
//
// Time is the 32-bit millisecond tick, so speeds hold whatever the frame
// rate. The controller knows no actuator: the digital window, a mount and an
// optical zoom each turn its crop into their own moves.
#include <cstdint>
#include <span>

#include "framing/CropWindow.h"
#include "framing/FaceBox.h"

// Target framing: the crop is this many face heights tall for one face.
inline constexpr float kCropHeightPerFace = 3.2f;
// Head room: the faces' centre sits this far down the crop (0 top, 1 bottom).
inline constexpr float kFaceLevelFromTop = 0.4f;
// Several faces: those at least this share of the largest one's height count,
// and the crop keeps this many face heights around the group on each side.
inline constexpr float kGroupMinFaceShare = 0.5f;
inline constexpr float kGroupMarginFaces = 1.0f;
// Dead band of the position, as shares of the crop height: a move starts
// beyond the first and ends once within the second.
inline constexpr float kPositionStartBand = 0.06f;
inline constexpr float kPositionStopBand = 0.015f;
// Dead band of the size, as relative differences of the crop height.
inline constexpr float kSizeStartBand = 0.12f;
inline constexpr float kSizeStopBand = 0.03f;
// Smoothing: the time constants of the approach to the target, in seconds.
inline constexpr float kPositionTimeConstantS = 0.35f;
inline constexpr float kSizeTimeConstantS = 1.0f;
// Speed limits: the centre moves at most this many frame heights a second,
// the height changes by at most this share of itself a second.
inline constexpr float kMaxPositionSpeed = 0.4f;
inline constexpr float kMaxSizeRate = 0.25f;
// The approach never slows below these, so a move ends instead of creeping.
inline constexpr float kMinPositionSpeed = 0.04f;
inline constexpr float kMinSizeRate = 0.08f;
// Easing back to the user's framing goes at this share of those speeds.
inline constexpr float kReturnSpeedShare = 0.5f;
// A face unseen this long counts as lost: the crop holds, then eases back.
inline constexpr std::uint32_t kLostHoldMs = 3000;
// A longer gap between two steps (a stalled stream) moves no further than this.
inline constexpr std::uint32_t kMaxStepMs = 200;

// The frame the crop lives in and its limits.
struct FramingGeometry {
    int frameWidth = 0;
    int frameHeight = 0;
    // Output width / height: the crop's shape.
    float aspect = 4.0f / 3.0f;
    // The smallest crop height the actuator can show (its strongest zoom).
    float minHeight = 0;
};

// Thread rule: one thread at a time (the frame path's streaming thread); faces arrive through OnFaces on that thread.
// Lock rule: none; the caller hands detections over.
class FramingController {
public:
    enum class Phase { Following, Holding, Returning };

    void SetGeometry(const FramingGeometry& geometry);
    const FramingGeometry& Geometry() const { return m_geometry; }
    // Where the crop goes back to once the face is lost.
    void SetUserFraming(const CropWindow& user);
    // Starts from this crop, as when switched on or after a manual move:
    // it stands still until faces are reported.
    void Restart(const CropWindow& current, std::uint32_t nowMs);
    // One detection's faces; none means the detector saw no face.
    void OnFaces(std::span<const FaceBox> faces, std::uint32_t nowMs);
    // Moves the crop for the time since the last step and returns it.
    CropWindow Step(std::uint32_t nowMs);

    CropWindow Current() const { return m_current; }
    CropWindow Target() const { return m_target; }
    Phase CurrentPhase() const { return m_phase; }

    // The largest crop of the output's shape inside the frame.
    float MaxHeight() const;
    // The crop held to its size limits and moved inside the frame.
    CropWindow Clamp(const CropWindow& crop) const;
    // The crop that frames these faces (none: the current crop).
    CropWindow TargetFor(std::span<const FaceBox> faces) const;

private:
    FramingGeometry m_geometry;
    CropWindow m_user;
    CropWindow m_current;
    CropWindow m_target;
    Phase m_phase = Phase::Holding;
    bool m_moving = false;
    bool m_resizing = false;
    std::uint32_t m_lastStepMs = 0;
    std::uint32_t m_lastFaceMs = 0;
};
