#include "platform/vcam/pipewire/PipeWireFormat.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "platform/vcam/loopback/LoopbackConverter.h"

namespace platform::vcam {

namespace {

constexpr std::int64_t kIntervalUnitsPerSecond = 10000000;  // 100 ns units
// How far a frame interval may stray from a whole frame rate and still be
// taken as that rate: 333333 is 30.00003 frames a second.
constexpr double kWholeRateTolerance = 0.0001;

struct FormatName {
    PipeWireFormat format;
    const char* name;
};
constexpr std::array<FormatName, 3> kFormatNames = {{
    {PipeWireFormat::Yuy2, "YUY2"},
    {PipeWireFormat::I420, "I420"},
    {PipeWireFormat::Bgrx, "BGRx"},
}};

}  // namespace

PipeWireFrameLayout PipeWireLayout(PipeWireFormat format, int sourceWidth, int sourceHeight) {
    PipeWireFrameLayout layout;
    layout.format = format;
    if (format == PipeWireFormat::Bgrx) {
        if (sourceWidth <= 0 || sourceHeight <= 0) return layout;
        layout.width = sourceWidth;
        layout.height = sourceHeight;
        layout.stride = static_cast<std::uint32_t>(sourceWidth) * 4;
        layout.bytes = std::size_t{layout.stride} * static_cast<std::size_t>(sourceHeight);
        return layout;
    }
    // The loopback devices carry the same two YUV layouts.
    const LoopbackFrameLayout yuv = LoopbackLayout(
        format == PipeWireFormat::Yuy2 ? LoopbackFormat::Yuyv : LoopbackFormat::I420, sourceWidth, sourceHeight);
    layout.width = yuv.width;
    layout.height = yuv.height;
    layout.stride = yuv.bytesPerLine;
    layout.bytes = yuv.bytes;
    return layout;
}

std::vector<PipeWireFrameLayout> PipeWireOffers(int sourceWidth, int sourceHeight) {
    std::vector<PipeWireFrameLayout> offers;
    for (const PipeWireFormat format : kPipeWireFormats) {
        const PipeWireFrameLayout layout = PipeWireLayout(format, sourceWidth, sourceHeight);
        if (layout.bytes > 0) offers.push_back(layout);
    }
    return offers;
}

const char* PipeWireFormatName(PipeWireFormat format) {
    for (const FormatName& entry : kFormatNames)
        if (entry.format == format) return entry.name;
    return "?";
}

PipeWireRate PipeWireRateFromInterval(std::int64_t frameInterval) {
    if (frameInterval <= 0 || frameInterval > kIntervalUnitsPerSecond * 60) return PipeWireRate{};
    const double rate = static_cast<double>(kIntervalUnitsPerSecond) / static_cast<double>(frameInterval);
    const double whole = std::round(rate);
    if (whole >= 1 && std::abs(rate - whole) <= whole * kWholeRateTolerance)
        return PipeWireRate{static_cast<std::uint32_t>(whole), 1};
    const std::int64_t divisor = std::gcd(kIntervalUnitsPerSecond, frameInterval);
    return PipeWireRate{static_cast<std::uint32_t>(kIntervalUnitsPerSecond / divisor),
                        static_cast<std::uint32_t>(frameInterval / divisor)};
}

}  // namespace platform::vcam
