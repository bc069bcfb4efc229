#include "platform/capture/CameraMotionControls.h"

#include <linux/videodev2.h>

namespace platform::capture {
namespace {

struct Entry {
    MotionAxis axis;
    MotionForm form;
    std::uint32_t id;
    const char* name;
};

// The zoom's speed form is what the kernel calls continuous zoom.
constexpr Entry kControls[] = {
    {MotionAxis::Pan, MotionForm::Absolute, V4L2_CID_PAN_ABSOLUTE, "Pan, Absolute"},
    {MotionAxis::Pan, MotionForm::Relative, V4L2_CID_PAN_RELATIVE, "Pan, Relative"},
    {MotionAxis::Pan, MotionForm::Speed, V4L2_CID_PAN_SPEED, "Pan, Speed"},
    {MotionAxis::Tilt, MotionForm::Absolute, V4L2_CID_TILT_ABSOLUTE, "Tilt, Absolute"},
    {MotionAxis::Tilt, MotionForm::Relative, V4L2_CID_TILT_RELATIVE, "Tilt, Relative"},
    {MotionAxis::Tilt, MotionForm::Speed, V4L2_CID_TILT_SPEED, "Tilt, Speed"},
    {MotionAxis::Zoom, MotionForm::Absolute, V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute"},
    {MotionAxis::Zoom, MotionForm::Relative, V4L2_CID_ZOOM_RELATIVE, "Zoom, Relative"},
    {MotionAxis::Zoom, MotionForm::Speed, V4L2_CID_ZOOM_CONTINUOUS, "Zoom, Continuous"},
};

const Entry* Find(MotionAxis axis, MotionForm form) {
    for (const Entry& e : kControls)
        if (e.axis == axis && e.form == form) return &e;
    return nullptr;
}

}  // namespace

std::uint32_t MotionControlId(MotionAxis axis, MotionForm form) {
    const Entry* e = Find(axis, form);
    return e ? e->id : 0;
}

const char* MotionControlName(MotionAxis axis, MotionForm form) {
    const Entry* e = Find(axis, form);
    return e ? e->name : "";
}

std::optional<MotionControl> FindMotionControl(std::uint32_t id) {
    for (const Entry& e : kControls)
        if (e.id == id) return MotionControl{e.axis, e.form};
    return std::nullopt;
}

}  // namespace platform::capture
