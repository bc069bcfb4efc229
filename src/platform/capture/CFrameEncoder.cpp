/*
 * Converts one bottom-up BGR picture into the bytes of the requested media subtype. RGB24 is
 * copied, the YUV formats pass through an I420 picture in m_planes, and MJPG is compressed by
 * libjpeg into a buffer of its own. Each path checks the output capacity before it writes to the
 * caller's buffer. Zero means that no frame was produced, which includes unknown subtypes.
 */
#include "platform/capture/CFrameEncoder.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/media/MediaGuids.h"

namespace platform::capture {

std::size_t CFrameEncoder::MaxFrameBytes(const GUID& s, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // Chroma sizes round up so an odd last column or row keeps its colour: 5x3 has 15 luma bytes
    // and two 3x2 chroma planes, 27 bytes in I420 or NV12.
    const std::size_t hw = (w + 1) / 2, hh = (h + 1) / 2;
    // Rows round up to four bytes, so a width of 5 takes 16 bytes, not 15. MJPG gets 4096 bytes on
    // top for pictures that barely compress; Encode still checks the real size.
    if (s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_MJPG) return ((w * 3 + 3) / 4) * 4 * h + (s == MEDIASUBTYPE_MJPG ? 4096 : 0);
    // Two pixels share four bytes, and an odd width fills its last pair: width 5 gives 12 bytes a
    // row.
    if (s == MEDIASUBTYPE_YUY2) return hw * 4 * h;
    if (s == MEDIASUBTYPE_NV12 || s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV) return w * h + 2 * hw * hh;
    if (s == MEDIASUBTYPE_dvsd) return kDvFrameBytes;
    return ((w * 3 + 3) / 4) * 4 * h;
}

std::size_t CFrameEncoder::Encode(const GUID& s, const std::uint8_t* bgr, int w, int h, std::uint8_t* out,
                                  std::size_t capacity) {
    const std::size_t rgbBytes = static_cast<std::size_t>(w) * 3 * h;
    if (s == MEDIASUBTYPE_RGB24) {
        if (capacity < rgbBytes) return 0;
        std::memcpy(out, bgr, rgbBytes);
        return rgbBytes;
    }
    if (s == MEDIASUBTYPE_dvsd) {
        if (capacity < kDvFrameBytes) return 0;
        // The size is fixed, whatever the width and height.
        std::memset(out, 0, kDvFrameBytes);
        return kDvFrameBytes;
    }
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(w) * h, chromaBytes = static_cast<std::size_t>(hw) * hh;
    if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_NV12 || s == MEDIASUBTYPE_YUY2) {
        if (capacity < MaxFrameBytes(s, w, h)) return 0;
        // Y, U and V lie one after another here, which is already the I420 layout; the vector
        // keeps its memory for the next frame.
        m_planes.resize(lumaBytes + 2 * chromaBytes);
        std::uint8_t* y = m_planes.data();
        std::uint8_t* u = y + lumaBytes;
        std::uint8_t* v = u + chromaBytes;
        // A negative height reads the bottom-up rows top-down, as these formats are stored.
        if (libyuv::RGB24ToI420(bgr, w * 3, y, w, u, hw, v, hw, w, -h) != 0) return 0;
        if (s == MEDIASUBTYPE_NV12) {
            // NV12 keeps the luma plane and interleaves U and V behind it, so a chroma row is
            // twice `hw` bytes wide.
            libyuv::I420ToNV12(y, w, u, hw, v, hw, out, w, out + lumaBytes, hw * 2, w, h);
        } else if (s == MEDIASUBTYPE_YUY2) {
            libyuv::I420ToYUY2(y, w, u, hw, v, hw, out, hw * 4, w, h);
        } else {
            std::memcpy(out, m_planes.data(), m_planes.size());
        }
        return MaxFrameBytes(s, w, h);
    }
    if (s == MEDIASUBTYPE_MJPG) {
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* encoded = nullptr;
        unsigned long size = 0;
        // Given a null buffer, libjpeg allocates and grows one itself; pointer and size are final
        // after jpeg_finish_compress, and the caller has to free the memory.
        jpeg_mem_dest(&info, &encoded, &size);
        info.image_width = static_cast<JDIMENSION>(w);
        info.image_height = static_cast<JDIMENSION>(h);
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, kJpegQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        const std::size_t stride = static_cast<std::size_t>(w) * 3;
        while (info.next_scanline < info.image_height) {
            // JPEG wants the top row first, which is the last one in memory: at height 480,
            // scanline 0 reads row 479.
            JSAMPROW row = const_cast<std::uint8_t*>(bgr + stride * (static_cast<std::size_t>(h) - 1 - info.next_scanline));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::size_t written = 0;
        // The compressed size is known only now; a picture that does not fit is dropped whole,
        // since a truncated JPEG would be useless.
        if (size <= capacity) {
            std::memcpy(out, encoded, size);
            written = size;
        }
        std::free(encoded);
        return written;
    }
    return 0;
}

}  // namespace platform::capture
