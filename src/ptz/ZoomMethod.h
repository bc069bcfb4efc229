#pragma once
#include <cstdint>

// How the user chose to zoom. Stored as "zoom_method" under the Zoom key; a
// method counts only while its device is there (see PanTiltZoomWrapper).
enum ZoomMethod : std::int32_t {
    ZOOM_UNSET = -1,    // never chosen: the stored default
    ZOOM_IEEE1394 = 0,  // the FireWire camcorder's optical zoom
    ZOOM_MOUNT = 1,     // relayed by the mount's camcorder port ("Gantryx" in the options dialog)
    ZOOM_DIGITAL = 2,
    ZOOM_CAMERA = 3,    // the USB camera's own pan, tilt and zoom controls ("USB Camera" in the options dialog)
};
