#include "ptz/PtzPreset.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kPresetFormat = "m=%d;z=%.4f;x=%d;y=%d;mx=%.2f;my=%.2f";
constexpr std::size_t kPresetTextSize = 256;  // room for every field, a camera's axes included

// Takes "name=" and the number up to the next ';' (or the end) off the front of `text`.
template <typename T>
// Leaves `text` as it was when the field is not there whole.
bool TakeField(std::string_view& text, std::string_view name, T& value) {
    if (text.substr(0, name.size()) != name) return false;
    std::string_view rest = text.substr(name.size());
    const std::size_t end = rest.find(';');
    const std::string_view number = rest.substr(0, end);
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || ptr != number.data() + number.size() || number.empty()) return false;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    text = rest;
    return true;
}

bool Finite(float value) { return std::isfinite(value); }

}  // namespace

// The camera's axes, each only when known, always in this order.
struct CameraField {
    const char* name;
    std::optional<std::int32_t> CameraPosition::*axis;
};
constexpr const char* kTeleField = "fz=";
constexpr CameraField kCameraFields[] = {
    {"cp=", &CameraPosition::pan}, {"ct=", &CameraPosition::tilt}, {"cz=", &CameraPosition::zoom}};

std::string EncodePreset(const PtzPreset& preset) {
    char text[kPresetTextSize];
    std::snprintf(text, sizeof text, kPresetFormat, static_cast<int>(preset.method), static_cast<double>(preset.zoom),
                  preset.panX, preset.panY, static_cast<double>(preset.mountX), static_cast<double>(preset.mountY));
    std::string encoded = text;
    for (const CameraField& field : kCameraFields)
        if (const auto& value = preset.camera.*field.axis) encoded += ";" + std::string(field.name) + std::to_string(*value);
    if (preset.teleMs) encoded += ";" + std::string(kTeleField) + std::to_string(*preset.teleMs);
    return encoded;
}

std::optional<PtzPreset> DecodePreset(std::string_view text) {
    PtzPreset preset;
    std::int32_t method = 0;
    if (!TakeField(text, "m=", method) || !TakeField(text, "z=", preset.zoom) || !TakeField(text, "x=", preset.panX) ||
        !TakeField(text, "y=", preset.panY) || !TakeField(text, "mx=", preset.mountX) ||
        !TakeField(text, "my=", preset.mountY))
        return std::nullopt;
    for (const CameraField& field : kCameraFields) {
        std::int32_t value = 0;
        if (TakeField(text, field.name, value)) preset.camera.*field.axis = value;
    }
    std::uint32_t teleMs = 0;
    if (TakeField(text, kTeleField, teleMs)) preset.teleMs = teleMs;
    if (!text.empty()) return std::nullopt;
    if (method != ZOOM_IEEE1394 && method != ZOOM_MOUNT && method != ZOOM_DIGITAL && method != ZOOM_CAMERA)
        return std::nullopt;
    if (!Finite(preset.zoom) || !Finite(preset.mountX) || !Finite(preset.mountY)) return std::nullopt;
    preset.method = static_cast<ZoomMethod>(method);
    return preset;
}
