/*
 * Turns one compressed camera frame into one BGR picture per call. CheckInputType lets through
 * only MJPG types with a usable VIDEOINFOHEADER, and Transform relies on that when it reads the
 * size from the input pin's current type. Transform checks the output buffer before DecodeBottomUp
 * writes to it, and answers S_FALSE for a frame to be dropped, which CTransformFilter::Receive
 * turns into success.
 */
#include "platform/media/CMjpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/media/SampleProperties.h"

namespace platform {
namespace {

struct ErrorManager {
    // Must stay the first member: libjpeg hands back only a pointer to base, and OnFatal casts
    // that to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// libjpeg requires that error_exit does not return; its default handler ends the process, so this
// one jumps back into DecodeBottomUp.
void OnFatal(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}
void OnMessage(j_common_ptr) {}  // warnings of a camera's frames are not worth the trace

}  // namespace

// Only plain values live in this frame, so leaving it through longjmp is sound.
bool CMjpegDecoder::DecodeBottomUp(const std::uint8_t* jpeg, std::size_t size, int width, int height,
                                   std::uint8_t* rgb) {
    if (!jpeg || size == 0 || width <= 0 || height <= 0) return false;
    jpeg_decompress_struct info;
    ErrorManager errors;
    // jpeg_std_error fills in the whole table, so the two replacements have to come after it, and
    // all of this before jpeg_create_decompress, which can already report an error.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnFatal;
    errors.base.output_message = OnMessage;
    // The direct call yields 0 and goes on; a fatal error in a later libjpeg call comes back here
    // with 1.
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        static_cast<int>(info.image_width) != width || static_cast<int>(info.image_height) != height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (info.output_scanline < info.output_height) {
        // libjpeg delivers rows top first, so they are placed from the end of the buffer. At 640 x
        // 480 the stride is 1920: scanline 0 goes to offset 919680 and scanline 479 to offset 0.
        JSAMPROW row = rgb + stride * (static_cast<std::size_t>(height) - 1 - info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

CMjpegDecoder::CMjpegDecoder() : CRgb24ConverterFilter("MJPEG Decompressor", nullptr, CLSID_MjpegDec) {}

HRESULT CMjpegDecoder::CheckInputType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_MJPG) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt->formattype != FORMAT_VideoInfo || !mt->VideoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
    return bih.biWidth > 0 && bih.biHeight != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMjpegDecoder::Transform(IMediaSample* in, IMediaSample* out) {
    const BITMAPINFOHEADER& bih = m_pInput->CurrentMediaType().VideoInfo()->bmiHeader;
    // A negative biHeight marks a top-down picture; only its magnitude can match the JPEG header.
    const int w = bih.biWidth, h = std::abs(bih.biHeight);
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // The product is formed in 64 bits, so a large size cannot wrap and slip past the test. A 640
    // x 480 frame needs 921600 bytes.
    if (in->GetActualDataLength() <= 0 || std::int64_t{out->GetSize()} < std::int64_t{w} * 3 * h) return S_FALSE;
    if (!DecodeBottomUp(src, static_cast<std::size_t>(in->GetActualDataLength()), w, h, dst)) return S_FALSE;
    CopySampleProperties(in, out);
    out->SetActualDataLength(w * 3 * h);
    return S_OK;
}

}  // namespace platform
