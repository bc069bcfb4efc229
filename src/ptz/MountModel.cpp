/*
 * Holds the constant table of mount abilities and looks a row up by its version text.
 */
#include "ptz/MountModel.h"

#include <array>

namespace {

using M = MountModel;

// The values follow the field order of MountModel. In the "1.9" row the true after RunsUntilStop
// is therefore stopsAfterOneStep, and the last three are step size, speed and focus control.
constexpr std::array<MountModel, 3> kMountModels{{
    {"1.7", M::ZoomText::Optical, M::HeldZoom::SteppedByTick, false, M::AutoFocusSwitch::Toggle,
     M::AutoFocusReading::AlwaysOff, true, M::RecordReading::AlwaysZero, true, true, true},
    {"1.8", M::ZoomText::StatusPosition, M::HeldZoom::SteppedByTickAndTold, false, M::AutoFocusSwitch::OnOff,
     M::AutoFocusReading::FromStatus, false, M::RecordReading::Cached, true, false, false},
    {"1.9", M::ZoomText::StatusPosition, M::HeldZoom::RunsUntilStop, true, M::AutoFocusSwitch::Toggle,
     M::AutoFocusReading::AlwaysOff, true, M::RecordReading::Cached, true, false, false},
}};

}  // namespace

const MountModel* FindMountModel(std::string_view version) {
    // The whole text must match: "1.70" finds nothing.
    for (const MountModel& model : kMountModels)
        if (version == model.version) return &model;
    return nullptr;
}
