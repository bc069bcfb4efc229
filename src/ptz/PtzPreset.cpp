#include "ptz/PtzPreset.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kPresetFormat = "m=%d;z=%.4f;x=%d;y=%d;mx=%.2f;my=%.2f";
constexpr std::size_t kPresetTextSize = 128;

// Takes "name=" and the number up to the next ';' (or the end) off the front of `text`.
template <typename T>
bool TakeField(std::string_view& text, std::string_view name, T& value) {
    if (text.substr(0, name.size()) != name) return false;
    text.remove_prefix(name.size());
    const std::size_t end = text.find(';');
    const std::string_view number = text.substr(0, end);
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || ptr != number.data() + number.size() || number.empty()) return false;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return true;
}

bool Finite(float value) { return std::isfinite(value); }

}  // namespace

std::string EncodePreset(const PtzPreset& preset) {
    char text[kPresetTextSize];
    std::snprintf(text, sizeof text, kPresetFormat, static_cast<int>(preset.method), static_cast<double>(preset.zoom),
                  preset.panX, preset.panY, static_cast<double>(preset.mountX), static_cast<double>(preset.mountY));
    return text;
}

std::optional<PtzPreset> DecodePreset(std::string_view text) {
    PtzPreset preset;
    std::int32_t method = 0;
    if (!TakeField(text, "m=", method) || !TakeField(text, "z=", preset.zoom) || !TakeField(text, "x=", preset.panX) ||
        !TakeField(text, "y=", preset.panY) || !TakeField(text, "mx=", preset.mountX) ||
        !TakeField(text, "my=", preset.mountY) || !text.empty())
        return std::nullopt;
    if (method != ZOOM_IEEE1394 && method != ZOOM_MOUNT && method != ZOOM_DIGITAL) return std::nullopt;
    if (!Finite(preset.zoom) || !Finite(preset.mountX) || !Finite(preset.mountY)) return std::nullopt;
    preset.method = static_cast<ZoomMethod>(method);
    return preset;
}
