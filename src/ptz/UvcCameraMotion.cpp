#include "ptz/UvcCameraMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/kernel/DebugTrace.h"
#include "ptz/PresetMove.h"

using namespace platform;
using platform::capture::FindMotionControl;
using platform::capture::kMotionAxes;
using platform::capture::kMotionForms;
using platform::capture::v4l2::IV4l2CameraControls;
using platform::capture::v4l2::V4l2Control;

std::unique_ptr<UvcCameraMotion> UvcCameraMotion::Open(ComPtr<IV4l2CameraControls> controls, Clock clock) {
    if (!controls) return nullptr;
    std::vector<V4l2Control> list;
    if (FAILED(controls->GetControls(&list))) return nullptr;
    std::unique_ptr<UvcCameraMotion> motion(new UvcCameraMotion(std::move(controls), std::move(clock)));
    if (!motion->Load(list)) return nullptr;
    return motion;
}

bool UvcCameraMotion::Load(const std::vector<V4l2Control>& controls) {
    bool any = false;
    for (MotionAxis axis : kMotionAxes) {
        // The first form the camera offers, in the order of preference.
        for (MotionForm form : kMotionForms) {
            const auto found = std::find_if(controls.begin(), controls.end(), [&](const V4l2Control& c) {
                const auto motion = FindMotionControl(c.id);
                return motion && motion->axis == axis && motion->form == form && c.type == V4L2_CTRL_TYPE_INTEGER &&
                       c.minimum < c.maximum;
            });
            if (found == controls.end()) continue;
            Axis& a = Of(axis);
            a.present = true;
            a.axis = axis;
            a.form = form;
            a.id = found->id;
            a.minimum = found->minimum;
            a.maximum = found->maximum;
            a.step = found->step > 0 ? found->step : 1;
            a.defaultValue = found->defaultValue;
            a.position = found->value;
            any = true;
            break;
        }
    }
    return any;
}

// Set once by Load, before the object is shared; read without the lock.
bool UvcCameraMotion::Has(MotionAxis axis) const { return Of(axis).present; }

UvcCameraMotion::MotionForm UvcCameraMotion::FormOf(MotionAxis axis) const { return Of(axis).form; }

double UvcCameraMotion::Unit(const Axis& axis, MotionAxis which) {
    // A relative control's range is the widest move, twice the axis itself.
    const double range = static_cast<double>(axis.maximum) - axis.minimum;
    const double axisRange = axis.form == MotionForm::Relative ? range / 2.0 : range;
    const double perRange = which == MotionAxis::Zoom ? kZoomStepsPerRange : kPanStepsPerRange;
    return std::max<double>(axis.step, axisRange / perRange);
}

bool UvcCameraMotion::Write(Axis& axis, std::int32_t value) {
    const HRESULT hr = m_controls->SetControl(axis.id, value);
    if (SUCCEEDED(hr)) return true;
    DebugTracef("camera control: %s to %d refused (0x%08X)\n", capture::MotionControlName(axis.axis, axis.form), value,
                static_cast<unsigned>(hr));
    m_stale = true;
    return false;
}

bool UvcCameraMotion::SendAbsolute(Axis& axis, double position) {
    const double held = std::clamp(position, static_cast<double>(axis.minimum), static_cast<double>(axis.maximum));
    const double steps = std::round((held - axis.minimum) / axis.step);
    const auto value = static_cast<std::int32_t>(
        std::clamp<double>(axis.minimum + steps * axis.step, axis.minimum, axis.maximum));
    const auto current = static_cast<std::int32_t>(
        std::clamp<double>(axis.minimum + std::round((axis.position - axis.minimum) / axis.step) * axis.step,
                           axis.minimum, axis.maximum));
    if (value == current) {
        // Below one control step: kept, so that small moves add up.
        axis.position = held;
        return true;
    }
    if (!Write(axis, value)) return false;
    axis.position = held;
    return true;
}

void UvcCameraMotion::RefreshIfStale() {
    if (!m_stale) return;
    std::vector<V4l2Control> list;
    if (FAILED(m_controls->GetControls(&list))) return;
    m_stale = false;
    for (Axis& a : m_axes) {
        if (!a.present || a.form != MotionForm::Absolute) continue;
        for (const V4l2Control& c : list)
            if (c.id == a.id) a.position = c.value;
    }
}

bool UvcCameraMotion::Step(MotionAxis which, double steps) {
    std::lock_guard<std::mutex> guard(m_lock);
    Axis& axis = Of(which);
    if (!axis.present) return false;
    if (steps == 0.0) return true;
    m_gliding = false;
    RefreshIfStale();
    switch (axis.form) {
    case MotionForm::Absolute:
        return SendAbsolute(axis, axis.position + steps * Unit(axis, which));
    case MotionForm::Relative: {
        const double move = std::round(steps * Unit(axis, which) / axis.step) * axis.step;
        if (move == 0.0) return true;
        return Write(axis, static_cast<std::int32_t>(std::clamp<double>(move, axis.minimum, axis.maximum)));
    }
    case MotionForm::Speed: {
        // At least the slowest speed, at most the fastest.
        const double magnitude = std::clamp(std::abs(steps), 1.0, static_cast<double>(axis.maximum));
        const auto speed = static_cast<std::int32_t>(steps < 0 ? -magnitude : magnitude);
        const std::int32_t value = std::clamp(speed, axis.minimum, axis.maximum);
        if (!Write(axis, value)) return false;
        if (which != MotionAxis::Zoom) {
            axis.bursting = true;
            axis.burstEndMs = Now() + kSpeedBurstMs;
        }
        return true;
    }
    }
    return false;
}

bool UvcCameraMotion::ZoomStop() {
    std::lock_guard<std::mutex> guard(m_lock);
    Axis& axis = Of(MotionAxis::Zoom);
    if (!axis.present || axis.form != MotionForm::Speed) return axis.present;
    return Write(axis, 0);
}

bool UvcCameraMotion::ZoomHome() {
    std::lock_guard<std::mutex> guard(m_lock);
    Axis& axis = Of(MotionAxis::Zoom);
    if (!axis.present) return false;
    m_gliding = false;
    switch (axis.form) {
    case MotionForm::Absolute: return SendAbsolute(axis, axis.minimum);
    case MotionForm::Relative: return Write(axis, axis.minimum);  // the widest move out: the end stops it
    case MotionForm::Speed: return Write(axis, std::clamp(-axis.maximum, axis.minimum, axis.maximum));
    }
    return false;
}

bool UvcCameraMotion::PanTiltHome() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gliding = false;
    bool ok = true;
    for (MotionAxis which : {MotionAxis::Pan, MotionAxis::Tilt}) {
        Axis& axis = Of(which);
        if (!axis.present) continue;
        if (axis.form == MotionForm::Absolute)
            ok = SendAbsolute(axis, axis.defaultValue) && ok;
        else if (axis.form == MotionForm::Speed)
            ok = Write(axis, 0) && ok;
        axis.bursting = false;
    }
    return ok;
}

bool UvcCameraMotion::MoveTo(std::int32_t pan, std::int32_t tilt) {
    CameraPosition target;
    if (FormOf(MotionAxis::Pan) == MotionForm::Absolute) target.pan = pan;
    if (FormOf(MotionAxis::Tilt) == MotionForm::Absolute) target.tilt = tilt;
    return SetPosition(target);
}

CameraPosition UvcCameraMotion::Position() {
    std::lock_guard<std::mutex> guard(m_lock);
    RefreshIfStale();
    CameraPosition position;
    std::optional<std::int32_t>* slots[] = {&position.pan, &position.tilt, &position.zoom};
    for (int i = 0; i < 3; ++i) {
        const Axis& a = m_axes[i];
        if (a.present && a.form == MotionForm::Absolute)
            *slots[i] = static_cast<std::int32_t>(std::clamp<double>(std::lround(a.position), a.minimum, a.maximum));
    }
    return position;
}

bool UvcCameraMotion::SetPosition(const CameraPosition& target) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gliding = false;
    const std::optional<std::int32_t>* slots[] = {&target.pan, &target.tilt, &target.zoom};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        Axis& a = m_axes[i];
        if (!*slots[i] || !a.present || a.form != MotionForm::Absolute) continue;
        ok = SendAbsolute(a, **slots[i]) && ok;
    }
    return ok;
}

void UvcCameraMotion::Glide(const CameraPosition& target, std::uint32_t durationMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    RefreshIfStale();
    const std::optional<std::int32_t>* slots[] = {&target.pan, &target.tilt, &target.zoom};
    m_gliding = false;
    for (int i = 0; i < 3; ++i) {
        Axis& a = m_axes[i];
        a.gliding = *slots[i] && a.present && a.form == MotionForm::Absolute;
        if (!a.gliding) continue;
        a.glideFrom = a.position;
        a.glideTo = std::clamp<double>(**slots[i], a.minimum, a.maximum);
        m_gliding = true;
    }
    m_glideStartMs = Now();
    m_glideMs = durationMs;
}

void UvcCameraMotion::CancelGlide() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gliding = false;
}

bool UvcCameraMotion::IsGliding() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_gliding;
}

void UvcCameraMotion::Tick() {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint32_t now = Now();
    if (m_gliding) {
        const std::uint32_t elapsed = now - m_glideStartMs;
        const bool last = m_glideMs == 0 || elapsed >= m_glideMs;
        const double share = last ? 1.0 : PresetMove::Ease(static_cast<double>(elapsed) / m_glideMs);
        for (Axis& a : m_axes)
            if (a.gliding && !SendAbsolute(a, a.glideFrom + (a.glideTo - a.glideFrom) * share)) a.gliding = false;
        if (last) m_gliding = false;
    }
    for (Axis& a : m_axes) {
        // Compared as a difference, so that a wrapping tick still ends the burst.
        if (!a.bursting || static_cast<std::int32_t>(now - a.burstEndMs) < 0) continue;
        a.bursting = false;
        Write(a, 0);
    }
}
