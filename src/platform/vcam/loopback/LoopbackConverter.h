#pragma once
// Turns the graph's pictures (24-bit BGR bottom-up, or YUY2 top-down as a
// YUY2 camera gives them) into what webcam applications read from a loopback
// device: packed YUYV or planar I420, top-down, BT.601 limited range as
// cameras deliver. Both formats halve the chroma horizontally, so the width
// is made even by dropping the last column; I420 also halves it vertically
// and drops the bottom row of an odd height (as Chromium would when reading).
// A YUY2 picture bound for YUYV is taken as it is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/FramePixels.h"

namespace platform::vcam {

enum class LoopbackFormat { Yuyv, I420 };

struct LoopbackFrameLayout {
    std::uint32_t fourcc = 0;  // V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_YUV420
    int width = 0, height = 0;
    std::uint32_t bytesPerLine = 0;  // of the first plane
    std::size_t bytes = 0;           // of the whole frame
};

// The frame a picture of sourceWidth x sourceHeight becomes; a zero size when
// nothing is left of it.
LoopbackFrameLayout LoopbackLayout(LoopbackFormat format, int sourceWidth, int sourceHeight);
const char* LoopbackFormatName(LoopbackFormat format);

// Thread rule: one thread at a time.
// Lock rule: none; the buffers are its own.
class LoopbackConverter {
public:
    LoopbackConverter(LoopbackFormat format, platform::FramePixels pixels, int sourceWidth, int sourceHeight);
    const LoopbackFrameLayout& Layout() const { return m_layout; }
    // True when a picture already is the frame, byte for byte, so a writer
    // may hand the picture itself to the device.
    bool PassesThrough() const { return m_passThrough; }
    // Converts one picture of the layout and size given at construction into
    // `out` (Layout().bytes long); false when the conversion failed.
    bool Convert(const std::uint8_t* picture, std::uint8_t* out);
    // The same into the converter's own frame (the previous frame is kept on failure).
    bool Convert(const std::uint8_t* picture) { return Convert(picture, m_frame.data()); }
    const std::vector<std::uint8_t>& Frame() const { return m_frame; }

private:
    const LoopbackFormat m_format;
    const platform::FramePixels m_pixels;
    const int m_sourceWidth, m_sourceHeight;
    const LoopbackFrameLayout m_layout;
    const bool m_passThrough;
    std::vector<std::uint8_t> m_argb;  // BGR to YUYV goes through 32-bit pixels
    std::vector<std::uint8_t> m_frame;
};

}  // namespace platform::vcam
