#include "platform/vcam/loopback/LoopbackConverter.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <linux/videodev2.h>

#include <cstring>

namespace platform::vcam {

LoopbackFrameLayout LoopbackLayout(LoopbackFormat format, int sourceWidth, int sourceHeight) {
    LoopbackFrameLayout layout;
    layout.width = sourceWidth > 0 ? sourceWidth & ~1 : 0;
    layout.height = sourceHeight > 0 ? sourceHeight : 0;
    if (format == LoopbackFormat::I420) layout.height &= ~1;
    if (layout.width == 0 || layout.height == 0) return LoopbackFrameLayout{};
    const std::size_t pixels = static_cast<std::size_t>(layout.width) * layout.height;
    if (format == LoopbackFormat::Yuyv) {
        layout.fourcc = V4L2_PIX_FMT_YUYV;
        layout.bytesPerLine = static_cast<std::uint32_t>(layout.width) * 2;
        layout.bytes = pixels * 2;
    } else {
        layout.fourcc = V4L2_PIX_FMT_YUV420;
        layout.bytesPerLine = static_cast<std::uint32_t>(layout.width);
        layout.bytes = pixels + 2 * (pixels / 4);
    }
    return layout;
}

const char* LoopbackFormatName(LoopbackFormat format) { return format == LoopbackFormat::Yuyv ? "YUYV" : "I420"; }

LoopbackConverter::LoopbackConverter(LoopbackFormat format, platform::FramePixels pixels, int sourceWidth,
                                     int sourceHeight)
    : m_format(format),
      m_pixels(pixels),
      m_sourceWidth(sourceWidth),
      m_sourceHeight(sourceHeight),
      m_layout(LoopbackLayout(format, sourceWidth, sourceHeight)),
      m_passThrough(pixels == platform::FramePixels::Yuy2TopDown && format == LoopbackFormat::Yuyv &&
                    m_layout.width == sourceWidth && m_layout.height == sourceHeight) {
    m_frame.assign(m_layout.bytes, 0);
    if (format == LoopbackFormat::Yuyv && pixels == platform::FramePixels::Bgr24BottomUp)
        m_argb.resize(static_cast<std::size_t>(m_layout.width) * m_layout.height * 4);
}

bool LoopbackConverter::Convert(const std::uint8_t* picture, std::uint8_t* out) {
    if (!picture || !out || m_layout.bytes == 0) return false;
    const int w = m_layout.width, h = m_layout.height;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    std::uint8_t* u = out + luma;
    std::uint8_t* v = u + luma / 4;
    if (m_pixels == platform::FramePixels::Yuy2TopDown) {
        // Top-down already: the kept rows are the first h, each cut to w pixels.
        const int stride = m_sourceWidth * 2;
        if (m_format == LoopbackFormat::I420)
            return libyuv::YUY2ToI420(picture, stride, out, w, u, w / 2, v, w / 2, w, h) == 0;
        if (m_passThrough) {
            std::memcpy(out, picture, m_layout.bytes);
            return true;
        }
        libyuv::CopyPlane(picture, stride, out, w * 2, w * 2, h);
        return true;
    }
    const int stride = m_sourceWidth * 3;
    // The kept rows are the picture's top h rows; bottom-up, they start one
    // row in when the bottom row is dropped. A negative height makes libyuv
    // read them from the last row up, which turns the picture top-down.
    const std::uint8_t* source = picture + static_cast<std::size_t>(m_sourceHeight - h) * stride;
    if (m_format == LoopbackFormat::Yuyv) {
        // libyuv's "RGB24" and "ARGB" name the bytes from the last: B, G, R (, A) in memory.
        if (libyuv::RGB24ToARGB(source, stride, m_argb.data(), w * 4, w, -h) != 0) return false;
        return libyuv::ARGBToYUY2(m_argb.data(), w * 4, out, w * 2, w, h) == 0;
    }
    return libyuv::RGB24ToI420(source, stride, out, w, u, w / 2, v, w / 2, w, -h) == 0;
}

}  // namespace platform::vcam
