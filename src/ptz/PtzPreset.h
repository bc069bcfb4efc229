#pragma once
// One stored camera position: everything the method that was active when it
// was stored needs to come back to it. The registry keeps it as a short text
// ("m=2;z=1.5000;x=12;y=-4;mx=0.00;my=0.00", then ";cp=", ";ct=" and ";cz="
// for the axes of a camera that moves itself, ";fz=" for a camcorder's zoom),
// one value per preset number.
// A camera's presets hold the digital window and the camera's own axes; a
// mount's (under the mount's own key) hold its position in mx and my.
//
// Thread rule: none (plain value). Lock rule: none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message/PresetMessage.h"
#include "ptz/CameraPosition.h"
#include "ptz/ZoomMethod.h"

struct PtzPreset {
    ZoomMethod method = ZOOM_DIGITAL;
    float zoom = 1.0f;        // the digital zoom factor
    std::int32_t panX = 0;    // the digital window's offset, in picture pixels
    std::int32_t panY = 0;
    float mountX = 0.0f;      // the mount's absolute position, in its own units
    float mountY = 0.0f;
    CameraPosition camera;    // the camera's own absolute axes, with method ZOOM_CAMERA
    std::optional<std::uint32_t> teleMs;  // a camcorder's zoom, in milliseconds of tele from wide, with ZOOM_IEEE1394

    bool operator==(const PtzPreset&) const = default;
};

std::string EncodePreset(const PtzPreset& preset);
// Nothing for a text that is not a whole, well-formed preset.
std::optional<PtzPreset> DecodePreset(std::string_view text);
