#pragma once
// The V4L2 controls with which a camera pans, tilts and zooms itself, in the
// three forms drivers offer them: an absolute position, a relative move, or a
// speed the camera keeps until told otherwise. Pan and tilt positions are in
// arc seconds (positive pans right and tilts up); zoom has units of the
// driver's own, larger being closer.
//
// Thread rule: none (constant data). Lock rule: none.
#include <cstdint>
#include <optional>

namespace platform::capture {

enum class MotionAxis { Pan, Tilt, Zoom };
enum class MotionForm { Absolute, Relative, Speed };

inline constexpr MotionAxis kMotionAxes[] = {MotionAxis::Pan, MotionAxis::Tilt, MotionAxis::Zoom};
inline constexpr MotionForm kMotionForms[] = {MotionForm::Absolute, MotionForm::Relative, MotionForm::Speed};

// The control id of one axis in one form (V4L2_CID_*), and its name as the kernel's drivers give it.
std::uint32_t MotionControlId(MotionAxis axis, MotionForm form);
const char* MotionControlName(MotionAxis axis, MotionForm form);

struct MotionControl {
    MotionAxis axis;
    MotionForm form;
};
// Which axis and form a control id stands for; nothing for any other control.
std::optional<MotionControl> FindMotionControl(std::uint32_t id);

}  // namespace platform::capture
