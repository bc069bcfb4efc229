#include "platform/vcam/pipewire/PipeWireConverter.h"

#include <libyuv/convert_argb.h>

#include "platform/vcam/loopback/LoopbackConverter.h"

namespace platform::vcam {

PipeWireConverter::PipeWireConverter(PipeWireFormat format, platform::FramePixels pixels, int sourceWidth,
                                     int sourceHeight)
    : m_pixels(pixels),
      m_sourceWidth(sourceWidth),
      m_layout(PipeWireLayout(format, sourceWidth, sourceHeight)) {
    if (format != PipeWireFormat::Bgrx)
        m_yuv = std::make_unique<LoopbackConverter>(
            format == PipeWireFormat::Yuy2 ? LoopbackFormat::Yuyv : LoopbackFormat::I420, pixels, sourceWidth,
            sourceHeight);
}

PipeWireConverter::~PipeWireConverter() = default;

bool PipeWireConverter::Convert(const std::uint8_t* picture, std::uint8_t* out) {
    if (!picture || !out || m_layout.bytes == 0) return false;
    if (m_yuv) return m_yuv->Convert(picture, out);
    const int w = m_layout.width, h = m_layout.height;
    const int outStride = static_cast<int>(m_layout.stride);
    // libyuv's "ARGB" is B, G, R, A in memory: BGRx with the fourth byte 255.
    if (m_pixels == platform::FramePixels::Yuy2TopDown)
        return libyuv::YUY2ToARGB(picture, m_sourceWidth * 2, out, outStride, w, h) == 0;
    // A negative height reads the bottom-up rows from the last one, which turns the picture top-down.
    return libyuv::RGB24ToARGB(picture, m_sourceWidth * 3, out, outStride, w, -h) == 0;
}

}  // namespace platform::vcam
