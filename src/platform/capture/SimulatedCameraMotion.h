#pragma once
// The pan, tilt and zoom of a simulated webcam that moves itself: the V4L2
// controls it offers in the form its simulation file names, what writing
// them does to its position, and the view of the picture that position
// gives. A speed keeps moving the axis, a control step every
// kSpeedPeriodMs per unit of speed, until it is set to 0 or the axis meets
// its end.
//
// Error model: SetControl answers 0 or an errno value, as the kernel would
// (EINVAL for a control the camera lacks, ERANGE for a value outside its range).
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/capture/SimulationFile.h"
#include "platform/capture/v4l2/CV4l2Device.h"

namespace platform::capture {

// Thread rule: any thread (the camera's page, the command layer and the streaming thread).
// Lock rule: m_lock guards every field but the options and the clock.
class SimulatedCameraMotion {
public:
    static constexpr std::int32_t kMaxSpeed = 10;
    static constexpr std::uint64_t kSpeedPeriodMs = 100;

    using Clock = std::function<std::uint64_t()>;  // milliseconds

    // A null clock is the steady clock.
    explicit SimulatedCameraMotion(SimulatedMotionOptions options, Clock clock = {});

    std::vector<v4l2::V4l2Control> Controls();
    int SetControl(std::uint32_t id, std::int32_t value);
    // Where an axis stands now; 0 for an axis the camera lacks.
    std::int32_t Position(MotionAxis axis);

    // What the camera sees: the picture enlarged about its centre by
    // `magnification`, its centre moved right by panShare of the picture's
    // width and up by tiltShare of its height (each -0.5..0.5).
    struct View {
        double magnification = 1.0;
        double panShare = 0.0;
        double tiltShare = 0.0;
    };
    View CurrentView();

private:
    struct Axis {
        bool present = false;
        SimulatedMotionAxis spec;
        double position = 0;
        std::int32_t speed = 0;
    };
    Axis& Of(MotionAxis axis);
    // Moves every axis that has a speed on to now.
    void Advance();
    std::uint64_t Now() const;

    const SimulatedMotionOptions m_options;
    const Clock m_clock;
    std::mutex m_lock;
    Axis m_axes[3];
    std::uint64_t m_lastMs = 0;
};

}  // namespace platform::capture
