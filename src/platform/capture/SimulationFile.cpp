#include "platform/capture/SimulationFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/media/MediaGuids.h"

namespace platform::capture {
namespace {

using nlohmann::json;

struct NamedGuid {
    const char* name;
    GUID guid;
};

const NamedGuid kSubtypes[] = {
    {"RGB24", MEDIASUBTYPE_RGB24}, {"RGB32", MEDIASUBTYPE_RGB32}, {"YUY2", MEDIASUBTYPE_YUY2},
    {"NV12", MEDIASUBTYPE_NV12},   {"I420", MEDIASUBTYPE_I420},   {"IYUV", MEDIASUBTYPE_IYUV},
    {"MJPG", MEDIASUBTYPE_MJPG},   {"dvsd", MEDIASUBTYPE_dvsd},
};

const NamedGuid kCategories[] = {
    {"video_input", CLSID_VideoInputDeviceCategory}, {"crossbar", AM_KSCATEGORY_CROSSBAR},
    {"tv_tuner", AM_KSCATEGORY_TVTUNER},             {"audio_input", CLSID_AudioInputDeviceCategory},
    {"tv_audio", AM_KSCATEGORY_TVAUDIO},
};

// A refusal: what is wrong, and where (the entry's path, "devices[2].camcorder",
// filled in on the way out of each entry).
struct Invalid {
    explicit Invalid(std::string what) : reason(std::move(what)) {}
    std::string reason;
    std::string where;
};

// How much of an offending value a message quotes.
constexpr std::size_t kQuotedValueLength = 40;

std::string Quoted(const json& value) {
    std::string text = value.dump();
    if (text.size() > kQuotedValueLength) text = text.substr(0, kQuotedValueLength) + "...";
    return text;
}

std::string Range(std::int64_t low, std::int64_t high) { return std::to_string(low) + ".." + std::to_string(high); }

// Reads one entry (`name`, or `name`[index] of a list); a refusal inside it
// names the entry.
template <typename Read>
auto InEntry(const std::string& name, Read read) {
    try {
        return read();
    } catch (Invalid& invalid) {
        invalid.where = invalid.where.empty() ? name : name + "." + invalid.where;
        throw;
    }
}

std::string Indexed(const char* list, std::size_t index) { return std::string(list) + "[" + std::to_string(index) + "]"; }

// Gives a shared null value for an absent key, so the callers treat an absent key and an explicit
// null alike. The result refers into the object or to the static, so the object must outlive it.
// Keys that no reader asks for are ignored.
const json& Member(const json& object, const char* key) {
    static const json missing;
    auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<std::string> OptionalText(const json& object, const char* key) {
    const json& v = Member(object, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw Invalid{std::string(key) + " must be a text, not " + Quoted(v)};
    std::string text = v.get<std::string>();
    if (text.size() > kMaxSimulatedText)
        throw Invalid{std::string(key) + " is " + std::to_string(text.size()) + " characters long, more than " +
                      std::to_string(kMaxSimulatedText)};
    return text;
}

std::optional<std::int64_t> OptionalNumber(const json& object, const char* key, std::int64_t low, std::int64_t high) {
    const json& v = Member(object, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number_integer()) throw Invalid{std::string(key) + " must be a whole number, not " + Quoted(v)};
    const std::int64_t n = v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                               ? INT64_MAX
                               : v.get<std::int64_t>();
    if (n < low || n > high) throw Invalid{std::string(key) + " is " + Quoted(v) + ", outside " + Range(low, high)};
    return n;
}

// A list member of at most `limit` entries; null when it is absent.
const json& List(const json& object, const char* key, std::size_t limit) {
    const json& v = Member(object, key);
    if (v.is_null()) return v;
    if (!v.is_array()) throw Invalid{std::string(key) + " must be a list, not " + Quoted(v)};
    if (v.size() > limit)
        throw Invalid{std::string(key) + " holds " + std::to_string(v.size()) + " entries, more than " +
                      std::to_string(limit)};
    return v;
}

std::int64_t Number(const json& object, const char* key, std::int64_t low, std::int64_t high) {
    auto n = OptionalNumber(object, key, low, high);
    if (!n) throw Invalid{std::string(key) + " is missing"};
    return *n;
}

GUID Lookup(const NamedGuid* table, std::size_t count, const std::string& name, const char* what) {
    for (std::size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].guid;
    if (auto g = ParseGuid(name)) return *g;
    throw Invalid{std::string("unknown ") + what + " " + Quoted(name)};
}

SimulatedCapability ReadCapability(const json& c) {
    if (!c.is_object()) throw Invalid{"must be an object, not " + Quoted(c)};
    SimulatedCapability cap;
    const auto subtype = OptionalText(c, "subtype");
    if (!subtype) throw Invalid{"subtype is missing"};
    cap.subtype = Lookup(kSubtypes, std::size(kSubtypes), *subtype, "subtype");
    const std::string format = OptionalText(c, "format_type").value_or("VideoInfo");
    if (format == "VideoInfo2")
        cap.videoInfo2 = true;
    else if (format != "VideoInfo")
        throw Invalid{"unknown format_type " + Quoted(format)};
    const auto width = OptionalNumber(c, "width", 1, kMaxSimulatedDimension);
    const auto height = OptionalNumber(c, "height", 1, kMaxSimulatedDimension);
    if (width && height) {
        cap.minWidth = cap.maxWidth = static_cast<std::int32_t>(*width);
        cap.minHeight = cap.maxHeight = static_cast<std::int32_t>(*height);
    } else if (!width && !height) {
        cap.minWidth = static_cast<std::int32_t>(Number(c, "min_width", 1, kMaxSimulatedDimension));
        cap.maxWidth = static_cast<std::int32_t>(Number(c, "max_width", 1, kMaxSimulatedDimension));
        cap.minHeight = static_cast<std::int32_t>(Number(c, "min_height", 1, kMaxSimulatedDimension));
        cap.maxHeight = static_cast<std::int32_t>(Number(c, "max_height", 1, kMaxSimulatedDimension));
        if (cap.minWidth > cap.maxWidth || cap.minHeight > cap.maxHeight) throw Invalid{"size range is reversed"};
    } else {
        throw Invalid{"width and height come together"};
    }
    cap.granularityX = static_cast<std::int32_t>(OptionalNumber(c, "granularity_x", 0, kMaxSimulatedDimension).value_or(0));
    cap.granularityY = static_cast<std::int32_t>(OptionalNumber(c, "granularity_y", 0, kMaxSimulatedDimension).value_or(0));
    cap.minFrameInterval = Number(c, "min_frame_interval", 1, kMaxSimulatedFrameInterval);
    cap.maxFrameInterval = OptionalNumber(c, "max_frame_interval", 1, kMaxSimulatedFrameInterval).value_or(cap.minFrameInterval);
    if (cap.minFrameInterval > cap.maxFrameInterval) throw Invalid{"frame interval range is reversed"};
    return cap;
}

firewire::CamcorderAxis ReadAxis(const json& object, const char* key, firewire::CamcorderAxis axis) {
    const json& a = Member(object, key);
    if (a.is_null()) return axis;
    if (!a.is_object()) throw Invalid{"must be an object, not " + Quoted(a)};
    const auto number = [&](const char* name, std::int32_t fallback, std::int64_t low) {
        return static_cast<std::int32_t>(OptionalNumber(a, name, low, firewire::kMaxAxisValue).value_or(fallback));
    };
    axis.min = number("min", axis.min, -firewire::kMaxAxisValue);
    axis.max = number("max", axis.max, -firewire::kMaxAxisValue);
    if (axis.min > axis.max) throw Invalid{"the range is reversed (min above max)"};
    axis.position = number("position", std::clamp(axis.position, axis.min, axis.max), -firewire::kMaxAxisValue);
    if (axis.position < axis.min || axis.position > axis.max)
        throw Invalid{"position is " + std::to_string(axis.position) + ", outside " + Range(axis.min, axis.max)};
    axis.speed = number("speed", axis.speed, 0);
    return axis;
}

bool OptionalFlag(const json& object, const char* key, bool fallback) {
    const json& v = Member(object, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) throw Invalid{std::string(key) + " must be true or false"};
    return v.get<bool>();
}

// "magnification": an enlargement from 1 (none) up to `limit`.
double OptionalMagnification(const json& object, double limit, double fallback) {
    const json& magnification = Member(object, "magnification");
    if (magnification.is_null()) return fallback;
    if (!magnification.is_number()) throw Invalid{"magnification must be a number, not " + Quoted(magnification)};
    const double m = magnification.get<double>();
    if (!(m >= 1.0 && m <= limit))
        throw Invalid{"magnification is " + Quoted(magnification) + ", outside 1.." +
                      std::to_string(static_cast<int>(limit))};
    return m;
}

firewire::CamcorderOptions ReadCamcorder(const json& c) {
    if (!c.is_object()) throw Invalid{"must be an object, not " + Quoted(c)};
    firewire::CamcorderOptions options;
    options.zoomCapability = OptionalFlag(c, "zoom_capability", options.zoomCapability);
    options.zoom = InEntry("zoom", [&] { return ReadAxis(c, "zoom", options.zoom); });
    options.focus = InEntry("focus", [&] { return ReadAxis(c, "focus", options.focus); });
    options.autoFocus = OptionalFlag(c, "auto_focus", options.autoFocus);
    if (const auto mode = OptionalText(c, "transport_mode")) {
        const auto known = firewire::TransportModeByName(*mode);
        if (!known) throw Invalid{"unknown transport_mode " + Quoted(*mode)};
        options.transportMode = *known;
    }
    const json& missing = List(c, "not_implemented", kMaxOpcodes);
    if (!missing.is_null()) {
        for (const json& op : missing) {
            if (!op.is_number_integer() || op.get<std::int64_t>() < 0 || op.get<std::int64_t>() > 255)
                throw Invalid{"not_implemented holds opcodes 0..255"};
            options.notImplemented.push_back(static_cast<std::uint8_t>(op.get<std::int64_t>()));
        }
    }
    options.magnification = OptionalMagnification(c, firewire::kMaxMagnification, options.magnification);
    options.commandLog = OptionalText(c, "command_log").value_or("");
    return options;
}

SimulatedMovingPicture ReadMovingPicture(const json& m) {
    if (!m.is_object()) throw Invalid{"must be an object, not " + Quoted(m)};
    SimulatedMovingPicture picture;
    const auto file = OptionalText(m, "file");
    if (!file || file->empty()) throw Invalid{"file is missing"};
    picture.file = *file;
    picture.size = static_cast<std::int32_t>(Number(m, "size", 1, kMaxSimulatedDimension));
    const json& path = List(m, "path", kMaxPathPoints);
    if (path.empty()) throw Invalid{"path needs at least one point"};
    for (std::size_t i = 0; i < path.size(); ++i) {
        picture.path.push_back(InEntry(Indexed("path", i), [&] {
            const json& p = path[i];
            if (!p.is_object()) throw Invalid{"must be an object, not " + Quoted(p)};
            PathPoint point;
            point.x = static_cast<std::int32_t>(Number(p, "x", -kMaxSimulatedDimension, kMaxSimulatedDimension));
            point.y = static_cast<std::int32_t>(Number(p, "y", -kMaxSimulatedDimension, kMaxSimulatedDimension));
            point.ms = static_cast<std::uint32_t>(Number(p, "ms", 0, kMaxPathMs));
            if (!picture.path.empty() && point.ms <= picture.path.back().ms)
                throw Invalid{"ms is " + std::to_string(point.ms) + ", not after the point before"};
            return point;
        }));
    }
    return picture;
}

SimulatedMotionAxis ReadMotionAxis(const json& a) {
    if (!a.is_object()) throw Invalid{"must be an object, not " + Quoted(a)};
    SimulatedMotionAxis axis;
    axis.min = static_cast<std::int32_t>(Number(a, "min", -kMaxMotionValue, kMaxMotionValue));
    axis.max = static_cast<std::int32_t>(Number(a, "max", -kMaxMotionValue, kMaxMotionValue));
    if (axis.min >= axis.max) throw Invalid{"the range is empty or reversed (min not below max)"};
    axis.step = static_cast<std::int32_t>(OptionalNumber(a, "step", 1, std::int64_t{axis.max} - axis.min).value_or(1));
    const std::int64_t middle = axis.min + (std::int64_t{axis.max} - axis.min) / 2;
    axis.value = static_cast<std::int32_t>(OptionalNumber(a, "value", axis.min, axis.max).value_or(middle));
    return axis;
}

SimulatedMotionOptions ReadMotion(const json& m) {
    if (!m.is_object()) throw Invalid{"must be an object, not " + Quoted(m)};
    SimulatedMotionOptions motion;
    const std::string form = OptionalText(m, "form").value_or("absolute");
    if (form == "absolute")
        motion.form = MotionForm::Absolute;
    else if (form == "relative")
        motion.form = MotionForm::Relative;
    else if (form == "speed")
        motion.form = MotionForm::Speed;
    else
        throw Invalid{"unknown form " + Quoted(form)};
    const auto axis = [&](const char* key, std::optional<SimulatedMotionAxis>& into) {
        const json& a = Member(m, key);
        if (!a.is_null()) into = InEntry(key, [&] { return ReadMotionAxis(a); });
    };
    axis("pan", motion.pan);
    axis("tilt", motion.tilt);
    axis("zoom", motion.zoom);
    if (!motion.pan && !motion.tilt && !motion.zoom) throw Invalid{"needs at least one of pan, tilt and zoom"};
    motion.magnification = OptionalMagnification(m, kMaxMotionMagnification, motion.magnification);
    return motion;
}

SimulatedDevice ReadDevice(const json& d) {
    if (!d.is_object()) throw Invalid{"must be an object, not " + Quoted(d)};
    SimulatedDevice dev;
    dev.friendlyName = OptionalText(d, "friendly_name");
    dev.devicePath = OptionalText(d, "device_path");
    if (auto vfw = OptionalNumber(d, "vfw_index", 0, 9)) dev.vfwIndex = static_cast<std::int32_t>(*vfw);
    const json& bag = Member(d, "property_bag");
    if (!bag.is_null()) {
        if (!bag.is_boolean()) throw Invalid{"property_bag must be true or false"};
        dev.propertyBag = bag.get<bool>();
    }
    dev.category = Lookup(kCategories, std::size(kCategories), OptionalText(d, "category").value_or("video_input"),
                          "category");
    const std::string kind = OptionalText(d, "kind").value_or("webcam");
    if (kind == "webcam")
        dev.kind = DeviceKind::Webcam;
    else if (kind == "dv_camcorder")
        dev.kind = DeviceKind::DvCamcorder;
    else if (kind == "virtual_camera")
        dev.kind = DeviceKind::VirtualCamera;
    else
        throw Invalid{"unknown kind " + Quoted(kind)};
    if (auto after = OptionalNumber(d, "disappear_after_ms", 0, UINT32_MAX))
        dev.disappearAfterMs = static_cast<std::uint32_t>(*after);
    if (auto after = OptionalNumber(d, "reappear_after_ms", 0, UINT32_MAX))
        dev.reappearAfterMs = static_cast<std::uint32_t>(*after);
    if (auto after = OptionalNumber(d, "appear_after_ms", 0, UINT32_MAX))
        dev.appearAfterMs = static_cast<std::uint32_t>(*after);
    const json& caps = List(d, "capabilities", kMaxCapabilities);
    for (std::size_t i = 0; i < caps.size(); ++i)
        dev.capabilities.push_back(InEntry(Indexed("capabilities", i), [&] { return ReadCapability(caps[i]); }));
    const json& camcorder = Member(d, "camcorder");
    if (!camcorder.is_null()) {
        if (dev.kind != DeviceKind::DvCamcorder) throw Invalid{"camcorder options need kind dv_camcorder"};
        dev.camcorder = InEntry("camcorder", [&] { return ReadCamcorder(camcorder); });
    }
    const json& moving = Member(d, "moving_picture");
    if (!moving.is_null()) dev.movingPicture = InEntry("moving_picture", [&] { return ReadMovingPicture(moving); });
    const json& motion = Member(d, "camera_controls");
    if (!motion.is_null()) {
        if (dev.kind != DeviceKind::Webcam) throw Invalid{"camera controls need kind webcam"};
        dev.motion = InEntry("camera_controls", [&] { return ReadMotion(motion); });
    }
    if (dev.kind != DeviceKind::VirtualCamera && dev.capabilities.empty())
        throw Invalid{"a camera needs at least one capability"};
    return dev;
}

}  // namespace

bool ParseSimulation(const std::string& text, std::vector<SimulatedDevice>* devices, std::string* error) {
    if (text.size() > kMaxSimulationFileBytes) {
        if (error) *error = "the file is too large";
        return false;
    }
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        // A syntax error, or a number too large for any type (out_of_range.406).
        // Its text starts with the library's own tag ("[json.exception.parse_error.101] ").
        const std::string what = e.what();
        const std::size_t tag = what.find("] ");
        if (error) *error = "not a JSON document: " + (tag == std::string::npos ? what : what.substr(tag + 2));
        return false;
    }
    try {
        if (!doc.is_object()) throw Invalid{"the document must be an object, with a list \"devices\""};
        const json& list = List(doc, "devices", kMaxSimulatedDevices);
        if (list.is_null()) throw Invalid{"devices is missing"};
        std::vector<SimulatedDevice> parsed;
        for (std::size_t i = 0; i < list.size(); ++i)
            parsed.push_back(InEntry(Indexed("devices", i), [&] { return ReadDevice(list[i]); }));
        *devices = std::move(parsed);
        return true;
    } catch (const Invalid& invalid) {
        if (error) *error = invalid.where.empty() ? invalid.reason : invalid.where + ": " + invalid.reason;
    } catch (const json::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

bool LoadSimulationFile(const std::string& path, std::vector<SimulatedDevice>* devices, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string text;
    text.reserve(4096);
    char chunk[4096];
    // The last, short read sets the fail state but still delivers bytes, so the count is tested as
    // well. A file of 5000 bytes gives 4096, then 904 with the stream failed, then 0, which ends
    // the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so an endless source stops at most one chunk past the limit
        // instead of filling memory. ParseSimulation repeats the test for callers that bring their
        // own text.
        if (text.size() > kMaxSimulationFileBytes) {
            if (error) *error = path + " is too large";
            return false;
        }
    }
    return ParseSimulation(text, devices, error);
}

}  // namespace platform::capture
