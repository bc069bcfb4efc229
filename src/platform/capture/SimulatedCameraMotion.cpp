#include "platform/capture/SimulatedCameraMotion.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace platform::capture {

SimulatedCameraMotion::SimulatedCameraMotion(SimulatedMotionOptions options, Clock clock)
    : m_options(std::move(options)), m_clock(std::move(clock)) {
    const std::optional<SimulatedMotionAxis>* specs[] = {&m_options.pan, &m_options.tilt, &m_options.zoom};
    for (int i = 0; i < 3; ++i) {
        if (!*specs[i]) continue;
        m_axes[i].present = true;
        m_axes[i].spec = **specs[i];
        m_axes[i].position = m_axes[i].spec.value;
    }
    m_lastMs = Now();
}

std::uint64_t SimulatedCameraMotion::Now() const {
    if (m_clock) return m_clock();
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SimulatedCameraMotion::Axis& SimulatedCameraMotion::Of(MotionAxis axis) { return m_axes[static_cast<int>(axis)]; }

void SimulatedCameraMotion::Advance() {
    const std::uint64_t now = Now();
    const double periods = static_cast<double>(now - m_lastMs) / static_cast<double>(kSpeedPeriodMs);
    m_lastMs = now;
    for (Axis& a : m_axes) {
        if (!a.present || a.speed == 0) continue;
        a.position = std::clamp(a.position + a.speed * a.spec.step * periods, double(a.spec.min), double(a.spec.max));
    }
}

std::vector<v4l2::V4l2Control> SimulatedCameraMotion::Controls() {
    std::lock_guard<std::mutex> guard(m_lock);
    Advance();
    std::vector<v4l2::V4l2Control> controls;
    for (MotionAxis axis : kMotionAxes) {
        const Axis& a = Of(axis);
        if (!a.present) continue;
        v4l2::V4l2Control c;
        c.id = MotionControlId(axis, m_options.form);
        c.type = V4L2_CTRL_TYPE_INTEGER;
        c.name = MotionControlName(axis, m_options.form);
        c.step = a.spec.step;
        switch (m_options.form) {
        case MotionForm::Absolute:
            c.minimum = a.spec.min;
            c.maximum = a.spec.max;
            c.defaultValue = a.spec.value;
            c.value = static_cast<std::int32_t>(std::lround(a.position));
            break;
        case MotionForm::Relative:
            // A move may cross the whole range either way; there is nothing to read back.
            c.maximum = a.spec.max - a.spec.min;
            c.minimum = -c.maximum;
            c.flags = V4L2_CTRL_FLAG_WRITE_ONLY;
            break;
        case MotionForm::Speed:
            c.minimum = -kMaxSpeed;
            c.maximum = kMaxSpeed;
            c.step = 1;
            c.value = a.speed;
            break;
        }
        controls.push_back(std::move(c));
    }
    std::sort(controls.begin(), controls.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    return controls;
}

int SimulatedCameraMotion::SetControl(std::uint32_t id, std::int32_t value) {
    const auto control = FindMotionControl(id);
    if (!control || control->form != m_options.form) return EINVAL;
    std::lock_guard<std::mutex> guard(m_lock);
    Axis& a = Of(control->axis);
    if (!a.present) return EINVAL;
    Advance();
    const double low = a.spec.min, high = a.spec.max;
    switch (m_options.form) {
    case MotionForm::Absolute:
        if (value < a.spec.min || value > a.spec.max) return ERANGE;
        a.position = value;
        break;
    case MotionForm::Relative:
        if (std::abs(std::int64_t{value}) > std::int64_t{a.spec.max} - a.spec.min) return ERANGE;
        a.position = std::clamp(a.position + value, low, high);
        break;
    case MotionForm::Speed:
        if (value < -kMaxSpeed || value > kMaxSpeed) return ERANGE;
        a.speed = value;
        break;
    }
    return 0;
}

std::int32_t SimulatedCameraMotion::Position(MotionAxis axis) {
    std::lock_guard<std::mutex> guard(m_lock);
    Advance();
    const Axis& a = Of(axis);
    return a.present ? static_cast<std::int32_t>(std::lround(a.position)) : 0;
}

SimulatedCameraMotion::View SimulatedCameraMotion::CurrentView() {
    std::lock_guard<std::mutex> guard(m_lock);
    Advance();
    const auto share = [](const Axis& a) {
        return a.present ? (a.position - a.spec.min) / (double(a.spec.max) - a.spec.min) : 0.0;
    };
    View view;
    const Axis& zoom = Of(MotionAxis::Zoom);
    if (zoom.present) view.magnification = 1.0 + share(zoom) * (m_options.magnification - 1.0);
    if (Of(MotionAxis::Pan).present) view.panShare = share(Of(MotionAxis::Pan)) - 0.5;
    if (Of(MotionAxis::Tilt).present) view.tiltShare = share(Of(MotionAxis::Tilt)) - 0.5;
    return view;
}

}  // namespace platform::capture
