#pragma once
// A USB camera's own pan, tilt and zoom, steered through its V4L2 camera
// controls. Each axis uses the best form the camera offers: an absolute
// position (so limits are known and a preset can be stored), else relative
// moves, else a speed that runs until it is set back to 0. Steps are in the
// command layer's units: a zoom step is a fiftieth of the zoom range, a pan
// or tilt step a two-hundredth of its range, never less than the control's
// own step. With speed controls a pan or tilt step is a short burst that the
// 50 ms tick ends.
//
// Error model: operations give false when the camera refused a control (the
// reason is in the debug trace) or the axis is missing; after a refusal the
// positions are read back from the camera before the next move.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CameraMotionControls.h"
#include "platform/capture/v4l2/IV4l2CameraControls.h"
#include "platform/media/ComPtr.h"
#include "ptz/CameraPosition.h"

// Thread rule: any thread (pan and tilt come from the user-interface thread, zoom and the tick from the control thread).
// Lock rule: m_lock guards every field after construction and is held over each control call.
class UvcCameraMotion {
public:
    using MotionAxis = platform::capture::MotionAxis;
    using MotionForm = platform::capture::MotionForm;
    using Clock = std::function<std::uint32_t()>;

    static constexpr double kZoomStepsPerRange = 50.0;
    static constexpr double kPanStepsPerRange = 200.0;
    // How long a pan or tilt step keeps a speed control running.
    static constexpr std::uint32_t kSpeedBurstMs = 150;

    // Null when the camera offers no pan, tilt or zoom control.
    static std::unique_ptr<UvcCameraMotion> Open(platform::ComPtr<platform::capture::v4l2::IV4l2CameraControls> controls,
                                                 Clock clock);

    bool Has(MotionAxis axis) const;
    bool HasZoom() const { return Has(MotionAxis::Zoom); }
    bool HasPanTilt() const { return Has(MotionAxis::Pan) || Has(MotionAxis::Tilt); }
    // The form an axis is driven in; Absolute for a missing axis.
    MotionForm FormOf(MotionAxis axis) const;

    // One step `steps` units long (positive: in, right or up). A speed
    // control starts moving at `steps` (within its range) instead: zoom until
    // ZoomStop, pan and tilt for kSpeedBurstMs.
    bool Step(MotionAxis axis, double steps);
    // Ends a zoom that a speed control keeps going; nothing for the other forms.
    bool ZoomStop();
    // To the wide end; a speed control runs there at full speed.
    bool ZoomHome();
    // Pan and tilt back to their controls' defaults (absolute controls only).
    bool PanTiltHome();
    // Pan and tilt to these positions of their absolute controls, held within their ranges.
    bool MoveTo(std::int32_t pan, std::int32_t tilt);

    CameraPosition Position();
    // Every absolute axis that `target` names, at once.
    bool SetPosition(const CameraPosition& target);

    // Moves the absolute axes that `target` names there over `durationMs`,
    // eased at both ends, a step on each tick. Every other move of the
    // camera ends the glide where it has got to; a new glide starts there.
    void Glide(const CameraPosition& target, std::uint32_t durationMs);
    void CancelGlide();
    bool IsGliding() const;

    // The 50 ms tick: the next step of a glide, and the end of speed bursts whose time is up.
    void Tick();

private:
    struct Axis {
        bool present = false;
        MotionAxis axis = MotionAxis::Pan;
        MotionForm form = MotionForm::Absolute;
        std::uint32_t id = 0;
        std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
        double position = 0;      // absolute form: where the camera was sent, before rounding to a step
        bool bursting = false;    // speed form: a pan or tilt burst runs
        std::uint32_t burstEndMs = 0;
        bool gliding = false;     // absolute form: part of the glide
        double glideFrom = 0, glideTo = 0;
    };

    UvcCameraMotion(platform::ComPtr<platform::capture::v4l2::IV4l2CameraControls> controls, Clock clock)
        : m_controls(std::move(controls)), m_clock(std::move(clock)) {}
    // Takes the controls' ranges and values; false when none is of use.
    bool Load(const std::vector<platform::capture::v4l2::V4l2Control>& controls);
    Axis& Of(MotionAxis axis) { return m_axes[static_cast<int>(axis)]; }
    const Axis& Of(MotionAxis axis) const { return m_axes[static_cast<int>(axis)]; }
    // The size of one step of the command layer on this axis.
    static double Unit(const Axis& axis, MotionAxis which);
    // An absolute axis to `position`, held in range and rounded to the control's step.
    bool SendAbsolute(Axis& axis, double position);
    bool Write(Axis& axis, std::int32_t value);
    // Reads the absolute positions back after a refusal.
    void RefreshIfStale();
    std::uint32_t Now() const { return m_clock ? m_clock() : 0; }

    const platform::ComPtr<platform::capture::v4l2::IV4l2CameraControls> m_controls;
    const Clock m_clock;
    mutable std::mutex m_lock;
    Axis m_axes[3];
    bool m_stale = false;
    bool m_gliding = false;
    std::uint32_t m_glideStartMs = 0, m_glideMs = 0;
};
