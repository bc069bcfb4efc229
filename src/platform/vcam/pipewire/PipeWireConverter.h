#pragma once
// Turns the graph's pictures (24-bit BGR bottom-up, or YUY2 top-down) into
// one of the node's formats, top-down, at the layout PipeWireLayout gives.
// YUY2 and I420 are what the loopback devices get (BT.601 limited range);
// BGRx carries the picture's own bytes with a fourth byte of 255.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/FramePixels.h"
#include "platform/vcam/pipewire/PipeWireFormat.h"

namespace platform::vcam {

class LoopbackConverter;

// Thread rule: one thread at a time.
// Lock rule: none; the buffers are its own.
class PipeWireConverter {
public:
    PipeWireConverter(PipeWireFormat format, platform::FramePixels pixels, int sourceWidth, int sourceHeight);
    ~PipeWireConverter();
    PipeWireConverter(const PipeWireConverter&) = delete;
    PipeWireConverter& operator=(const PipeWireConverter&) = delete;

    const PipeWireFrameLayout& Layout() const { return m_layout; }
    // Converts one picture of the layout and size given at construction into
    // `out`, Layout().bytes long with rows Layout().stride apart; false when
    // the conversion failed or nothing is left of the picture.
    bool Convert(const std::uint8_t* picture, std::uint8_t* out);

private:
    const platform::FramePixels m_pixels;
    const int m_sourceWidth;
    const PipeWireFrameLayout m_layout;
    std::unique_ptr<LoopbackConverter> m_yuv;  // for YUY2 and I420
};

}  // namespace platform::vcam
