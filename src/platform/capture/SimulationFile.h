#pragma once
// The simulation file: a JSON document, named by VISTRELO_SIMULATION, that
// lists simulated capture devices. Its form:
//
// { "devices": [ {
//     "friendly_name": "Sim Cam", "device_path": "sim:cam-1",   (both optional)
//     "vfw_index": 0,                (optional: a Video-for-Windows device)
//     "property_bag": true,          (false: the device's properties cannot be read)
//     "category": "video_input",     (video_input, crossbar, tv_tuner, audio_input, tv_audio)
//     "kind": "webcam",              (webcam, dv_camcorder, virtual_camera)
//     "disappear_after_ms": 2000,    (optional: unplugged that long after it first runs, once)
//     "reappear_after_ms": 3000,     (optional: plugged in again that long after it disappeared)
//     "appear_after_ms": 1000,       (optional: plugged in only that long after the file is loaded)
//     "capabilities": [ {
//         "subtype": "YUY2",         (RGB24, YUY2, NV12, I420, IYUV, MJPG, dvsd or "{GUID}")
//         "width": 640, "height": 480,          (or a range:)
//         "min_width": 160, "max_width": 640, "min_height": 120, "max_height": 480,
//         "granularity_x": 8, "granularity_y": 8,
//         "min_frame_interval": 333333, "max_frame_interval": 2000000,  (100 ns units)
//         "format_type": "VideoInfo" } ],    (or "VideoInfo2")
//     "camcorder": {                 (optional, only with kind dv_camcorder)
//         "zoom_capability": true,   (the zoom bit of the capability answer)
//         "zoom": { "min": 0, "max": 1000, "position": 0, "speed": 500 },    (units, units a second)
//         "focus": { "min": 0, "max": 1000, "position": 500, "speed": 250 },
//         "auto_focus": true,
//         "transport_mode": "stop",  (stop, play, play_pause, record, record_pause, fast_forward, rewind)
//         "not_implemented": [114],  (opcodes the camcorder does not implement)
//         "magnification": 4.0,      (the picture's enlargement at the tele end)
//         "command_log": "/tmp/avc.jsonl" },   (optional: each AV/C command, one JSON object a line)
//     "moving_picture": {            (optional: a photograph drawn over the test pattern)
//         "file": "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",   (a PNG file)
//         "size": 240,               (drawn this many pixels square)
//         "path": [ { "x": 40, "y": 20, "ms": 0 }, { "x": 300, "y": 60, "ms": 4000 } ] },
//                                    (its top-left corner, rows from the top, at each time of
//                                    the stream; straight between points, then round again)
//     "camera_controls": {           (optional, webcams only: the camera pans, tilts and zooms itself)
//         "form": "absolute",        (absolute, relative or speed: the controls it offers)
//         "pan": { "min": -36000, "max": 36000, "step": 3600, "value": 0 },   (arc seconds; each axis optional)
//         "tilt": { "min": -18000, "max": 18000, "step": 3600, "value": 0 },
//         "zoom": { "min": 100, "max": 500, "step": 10, "value": 100 },
//         "magnification": 4.0 } } ] }   (the picture's enlargement at the zoom's far end)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CameraMotionControls.h"
#include "platform/firewire/CamcorderOptions.h"
#include "platform/media/Guid.h"
#include "platform/media/VideoHeaders.h"

namespace platform::capture {

inline constexpr const char* kSimulationVariable = "VISTRELO_SIMULATION";
inline constexpr std::size_t kMaxSimulationFileBytes = 1 << 20;
inline constexpr std::size_t kMaxSimulatedDevices = 64;
inline constexpr std::size_t kMaxCapabilities = 64;
inline constexpr std::size_t kMaxOpcodes = 256;
inline constexpr std::size_t kMaxSimulatedText = 4096;
inline constexpr std::int32_t kMaxSimulatedDimension = 4096;
inline constexpr REFERENCE_TIME kMaxSimulatedFrameInterval = 100 * kUnitsPerSecond;
inline constexpr std::size_t kMaxPathPoints = 256;
inline constexpr std::int64_t kMaxPathMs = 24LL * 3600 * 1000;
// Pan and tilt go half round either way, in arc seconds; zoom units are the camera's own.
inline constexpr std::int32_t kMaxMotionValue = 180 * 3600;
inline constexpr double kMaxMotionMagnification = 16.0;

enum class DeviceKind { Webcam, DvCamcorder, VirtualCamera };

struct SimulatedCapability {
    GUID subtype = GUID_NULL;
    bool videoInfo2 = false;
    std::int32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    std::int32_t granularityX = 0, granularityY = 0;
    REFERENCE_TIME minFrameInterval = 0, maxFrameInterval = 0;
};

// Where a moving picture stands at one time of the stream.
struct PathPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t ms = 0;
};

struct SimulatedMovingPicture {
    std::string file;
    std::int32_t size = 0;
    std::vector<PathPoint> path;  // times rising; at least one point
};

// One axis of a camera that moves itself: its range, its step and where it stands at first.
struct SimulatedMotionAxis {
    std::int32_t min = 0, max = 0, step = 1, value = 0;
};

struct SimulatedMotionOptions {
    MotionForm form = MotionForm::Absolute;
    std::optional<SimulatedMotionAxis> pan, tilt, zoom;
    double magnification = 4.0;  // at the zoom's far end
};

struct SimulatedDevice {
    std::optional<std::string> friendlyName;
    std::optional<std::string> devicePath;
    std::optional<std::int32_t> vfwIndex;
    bool propertyBag = true;
    GUID category = GUID_NULL;
    DeviceKind kind = DeviceKind::Webcam;
    std::optional<std::uint32_t> disappearAfterMs;
    std::optional<std::uint32_t> reappearAfterMs;
    std::optional<std::uint32_t> appearAfterMs;
    std::vector<SimulatedCapability> capabilities;
    firewire::CamcorderOptions camcorder;  // used by kind DvCamcorder only
    std::optional<SimulatedMovingPicture> movingPicture;
    std::optional<SimulatedMotionOptions> motion;  // webcams only
};

// Parses the text of a simulation file. False with a reason for anything
// malformed; a file is taken whole or not at all.
bool ParseSimulation(const std::string& text, std::vector<SimulatedDevice>* devices, std::string* error);

// Reads and parses a file; false (with the reason) when it cannot be read or parsed.
bool LoadSimulationFile(const std::string& path, std::vector<SimulatedDevice>* devices, std::string* error);

}  // namespace platform::capture
