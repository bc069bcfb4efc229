#pragma once
// What the mounts with a camcorder (LANC) port can do, by the "version"
// their description reports. Mounts of any other version have no camcorder
// port: FindMountModel gives null for them.
#include <string_view>

// Thread rule: the table is constant; any thread.
// Lock rule: none.
struct MountModel {
    enum class ZoomText { Optical, StatusPosition };  // "optical", or the "z=" value and "%"
    enum class HeldZoom {
        SteppedByTick,         // the 50 ms tick repeats the zoom command
        SteppedByTickAndTold,  // as above, and the zoom-change window hears of every step
        RunsUntilStop,         // one command runs until "zoom=stop"
    };
    enum class AutoFocusSwitch { Toggle, OnOff };  // "LANC_toggle_auto_focus", or "auto_focus=on"/"off"
    enum class AutoFocusReading { AlwaysOff, FromStatus };
    enum class RecordReading { AlwaysZero, Cached };

    const char* version;
    ZoomText zoomText;
    HeldZoom heldZoom;
    // A remote zoom step ends with "zoom=stop_after_1_step" instead of "zoom=stop".
    bool stopsAfterOneStep;
    AutoFocusSwitch autoFocusSwitch;
    AutoFocusReading autoFocusReading;
    bool togglesRecord;  // "LANC_toggle_record"
    RecordReading recordReading;
    bool hasZoomStepSize;  // "zoom_step_size="
    bool hasZoomSpeed;     // "zoom_speed=", "LANC_zoom_speed=%d"
    bool countsAsFocusControl;
};

// The model of `version`, or null for a mount without a camcorder port.
const MountModel* FindMountModel(std::string_view version);
