#pragma once
// The picture formats the PipeWire camera node offers, each at one fixed
// size: browsers skip entries whose size is a range, so a reader picks a
// format and gets the output size as it is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::vcam {

enum class PipeWireFormat : std::uint8_t { Yuy2, I420, Bgrx };

// In the order the node lists them: YUY2 first, as the frame path carries it.
inline constexpr std::array<PipeWireFormat, 3> kPipeWireFormats = {PipeWireFormat::Yuy2, PipeWireFormat::I420,
                                                                   PipeWireFormat::Bgrx};

struct PipeWireFrameLayout {
    PipeWireFormat format = PipeWireFormat::Yuy2;
    int width = 0, height = 0;
    std::uint32_t stride = 0;  // of the first plane
    std::size_t bytes = 0;     // of the whole frame; 0 when nothing is left of the picture
};

// The frame a picture of sourceWidth x sourceHeight becomes in `format`.
// YUY2 and I420 halve the chroma, so an odd width loses its last column (and
// I420 an odd height its bottom row); BGRx keeps every pixel.
PipeWireFrameLayout PipeWireLayout(PipeWireFormat format, int sourceWidth, int sourceHeight);
// One entry per format, in kPipeWireFormats order, leaving out formats of which nothing is left.
std::vector<PipeWireFrameLayout> PipeWireOffers(int sourceWidth, int sourceHeight);

// "YUY2", "I420", "BGRx": the names PipeWire and GStreamer give them.
const char* PipeWireFormatName(PipeWireFormat format);

// A frame interval in 100 ns units as a frame rate fraction: whole frame
// rates are kept whole (333333 is 30/1, as a reader that asks for 30/1
// expects), others reduced; 30/1 when unknown.
struct PipeWireRate {
    std::uint32_t num = 30, denom = 1;
};
PipeWireRate PipeWireRateFromInterval(std::int64_t frameInterval);

}  // namespace platform::vcam
