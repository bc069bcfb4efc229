#pragma once
// The zoom steps and method, stored under "...\Vistrelo\Zoom".
#include <cstdint>

struct ZoomSettings {
    std::int32_t digital_step;  // "zoom_step_digial"
    std::int32_t optical_step;  // "zoom_step_ieee1394"
    std::int32_t zoom_method;   // "zoom_method"; -1 = none chosen yet
};
