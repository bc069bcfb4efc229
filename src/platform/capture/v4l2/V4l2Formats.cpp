#include "platform/capture/v4l2/V4l2Formats.h"

#include <linux/videodev2.h>

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>

#include "platform/media/MediaGuids.h"

namespace platform::capture::v4l2 {
namespace {

// Bytes of one row of pixels (without padding) for the uncompressed formats.
std::size_t PixelRowBytes(std::uint32_t fourcc, std::uint32_t width) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
        // Two pixels share four bytes, so an odd width is rounded up to a whole pair: width 5
        // gives 3 * 4 = 12 bytes.
        case V4L2_PIX_FMT_UYVY: return std::size_t{(width + 1) / 2} * 4;
        case V4L2_PIX_FMT_BGR24:
        case V4L2_PIX_FMT_RGB24: return std::size_t{width} * 3;
        case V4L2_PIX_FMT_NV12:
        // This is the luma row only; CopyFrame and SampleBytes work out the chroma planes
        // themselves.
        case V4L2_PIX_FMT_YUV420: return width;
        // Zero means there is no fixed row size, and CopyFrame drops such a frame.
        default: return 0;
    }
}

bool Compressed(std::uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG; }

// Copies `rows` rows of `rowBytes` from a strided source into a packed destination.
void CopyRows(const std::uint8_t* from, std::size_t stride, std::uint8_t* to, std::size_t rowBytes, std::size_t rows) {
    if (stride == rowBytes) {
        std::memcpy(to, from, rowBytes * rows);
        return;
    }
    // Only rowBytes are read from each row, so the source may end right after the last row's
    // pixels, without its padding.
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(to + r * rowBytes, from + r * stride, rowBytes);
}

}  // namespace

const std::vector<PixelFormat>& SupportedPixelFormats() {
    // The order is the ranking that PreferenceOf returns: MJPEG (4) beats JPEG (5), and BGR24 (6)
    // beats RGB24 (7). The table is static, so the pointers that SubtypeOf takes into it stay
    // valid after the call.
    static const std::vector<PixelFormat> formats = {
        {V4L2_PIX_FMT_YUYV, MEDIASUBTYPE_YUY2},  {V4L2_PIX_FMT_UYVY, MEDIASUBTYPE_UYVY},
        {V4L2_PIX_FMT_NV12, MEDIASUBTYPE_NV12},  {V4L2_PIX_FMT_YUV420, MEDIASUBTYPE_I420},
        {V4L2_PIX_FMT_MJPEG, MEDIASUBTYPE_MJPG}, {V4L2_PIX_FMT_JPEG, MEDIASUBTYPE_MJPG},
        // BGR24 is already the graph's byte order: only the rows turn over.
        {V4L2_PIX_FMT_BGR24, MEDIASUBTYPE_RGB24}, {V4L2_PIX_FMT_RGB24, MEDIASUBTYPE_RGB24},
    };
    return formats;
}

const GUID* SubtypeOf(std::uint32_t fourcc) {
    for (const PixelFormat& f : SupportedPixelFormats())
        if (f.fourcc == fourcc) return &f.subtype;
    return nullptr;
}

int PreferenceOf(std::uint32_t fourcc) {
    const auto& formats = SupportedPixelFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].fourcc == fourcc) return static_cast<int>(i);
    return -1;
}

REFERENCE_TIME IntervalFromFraction(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 0) return 0;
    // The product is formed in 64 bits before dividing, and the division rounds down: 1/30 s
    // becomes 333333 units.
    return static_cast<REFERENCE_TIME>(std::uint64_t{numerator} * kUnitsPerSecond / denominator);
}

std::size_t SampleBytes(const BufferLayout& layout, std::size_t deviceImageBytes) {
    if (Compressed(layout.fourcc)) return deviceImageBytes;
    const std::size_t w = layout.width, h = layout.height;
    // Each chroma plane has half the width and height, rounded up: 5 x 3 needs 15 + 2 * 3 * 2 = 27
    // bytes.
    if (layout.fourcc == V4L2_PIX_FMT_NV12 || layout.fourcc == V4L2_PIX_FMT_YUV420)
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    return PixelRowBytes(layout.fourcc, layout.width) * h;
}

std::size_t InPlaceBytes(const BufferLayout& layout, std::size_t used) {
    if (layout.fourcc != V4L2_PIX_FMT_YUYV && layout.fourcc != V4L2_PIX_FMT_UYVY) return 0;
    const std::size_t rowBytes = PixelRowBytes(layout.fourcc, layout.width);
    if (rowBytes == 0 || (layout.bytesPerLine != 0 && layout.bytesPerLine != rowBytes)) return 0;
    const std::size_t bytes = rowBytes * layout.height;
    return bytes != 0 && used >= bytes ? bytes : 0;
}

std::size_t CopyFrame(const BufferLayout& layout, const std::uint8_t* frame, std::size_t used, std::uint8_t* sample,
                      std::size_t capacity) {
    if (used == 0) return 0;
    if (Compressed(layout.fourcc)) {
        // A compressed frame cannot be cut to fit, so one that is too large is dropped whole.
        if (used > capacity) return 0;
        std::memcpy(sample, frame, used);
        return used;
    }
    const std::size_t w = layout.width, h = layout.height;
    const std::size_t rowBytes = PixelRowBytes(layout.fourcc, layout.width);
    const std::size_t stride = layout.bytesPerLine ? layout.bytesPerLine : rowBytes;
    // Compressed formats have already returned, so the device image size is not used here and 0
    // will do.
    const std::size_t out = SampleBytes(layout, 0);
    // The height must be refused here when it is zero, because the unsigned h - 1 in the checks
    // below would wrap round.
    if (rowBytes == 0 || stride < rowBytes || out > capacity || h == 0) return 0;
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    switch (layout.fourcc) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            // The last row need not carry padding: with a stride of 1344, rows of 1280 bytes and
            // 480 rows, 1344 * 479 + 1280 = 645056 bytes are enough.
            if (used < stride * (h - 1) + rowBytes) return 0;
            CopyRows(frame, stride, sample, rowBytes, h);
            return out;
        case V4L2_PIX_FMT_BGR24:
            if (used < stride * (h - 1) + rowBytes) return 0;
            // Bottom row first: the graph's pictures are stored bottom-up.
            for (std::size_t r = 0; r < h; ++r) std::memcpy(sample + (h - 1 - r) * rowBytes, frame + r * stride, rowBytes);
            return out;
        case V4L2_PIX_FMT_RGB24:
            if (used < stride * (h - 1) + rowBytes) return 0;
            // libyuv's "RAW" is red, green, blue in memory; a negative height turns the rows over.
            libyuv::RAWToRGB24(frame, static_cast<int>(stride), sample, static_cast<int>(rowBytes), iw, -ih);
            return out;
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420: {
            // The chroma planes follow the luma plane; their stride follows the luma stride, but an odd
            // width still needs whole chroma samples at the end of a row.
            const std::size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
            const bool nv12 = layout.fourcc == V4L2_PIX_FMT_NV12;
            const std::size_t chromaRow = nv12 ? halfW * 2 : halfW;
            // Halving an odd stride rounds down, so the row size is the lower limit: YUV420 with
            // width and stride 5 gives max(2, 3) = 3.
            const std::size_t chromaStride = std::max(nv12 ? stride : stride / 2, chromaRow);
            const std::size_t lumaBytes = stride * h;
            const std::size_t planes = nv12 ? 1 : 2;
            // All chroma rows but the very last count with their full stride. A packed 4 x 4
            // YUV420 frame needs 16 + 4 + 2 + 2 = 24 bytes.
            if (used < lumaBytes + chromaStride * halfH * (planes - 1) + chromaStride * (halfH - 1) + chromaRow) return 0;
            CopyRows(frame, stride, sample, w, h);
            const std::uint8_t* chroma = frame + lumaBytes;
            std::uint8_t* to = sample + w * h;
            // NV12 takes one pass over its interleaved plane and YUV420 takes two, keeping the
            // planes in the device's order. The source advances by the padded size and the sample
            // by the packed size.
            for (std::size_t p = 0; p < planes; ++p) {
                CopyRows(chroma, chromaStride, to, chromaRow, halfH);
                chroma += chromaStride * halfH;
                to += chromaRow * halfH;
            }
            return out;
        }
        default: return 0;
    }
}

}  // namespace platform::capture::v4l2
