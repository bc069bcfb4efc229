#pragma once
// Where the axes of a camera that moves itself stand, in its controls' own
// units (pan and tilt in arc seconds); an axis without an absolute control,
// or one not known, has none.
//
// Thread rule: none (plain value). Lock rule: none.
#include <cstdint>
#include <optional>

struct CameraPosition {
    std::optional<std::int32_t> pan, tilt, zoom;
    bool Empty() const { return !pan && !tilt && !zoom; }
    bool operator==(const CameraPosition&) const = default;
};
