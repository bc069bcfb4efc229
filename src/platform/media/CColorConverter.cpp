/*
 * Checks incoming YUV video types and converts their frames to RGB with libyuv. CheckInputType
 * must have accepted a type before the other methods use it, because SetMediaType and Transform
 * read VideoInfo without testing it. SetMediaType sizes m_argb for the packed formats, and
 * Transform relies on that size; the planar formats go to RGB in one step.
 */
#include "platform/media/CColorConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cstdlib>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/SampleProperties.h"

namespace platform {

CColorConverter::CColorConverter() : CRgb24ConverterFilter("Color Space Converter", nullptr, CLSID_Colour) {}

bool CColorConverter::Converts(const GUID& s) {
    return s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY || s == MEDIASUBTYPE_NV12 || s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV;
}

// Assumes rows without padding, with odd sizes rounded up to whole pixel pairs. A 5x3 frame takes
// 3 * 4 * 3 = 36 bytes as YUY2 and 15 + 2 * 3 * 2 = 27 bytes as I420.
std::size_t CColorConverter::FrameBytes(const GUID& s, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY) return ((w + 1) / 2) * 4 * h;
    // 4:2:0: a full luma plane and two quarter chroma planes (rounded up)
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

HRESULT CColorConverter::CheckInputType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (mt->majortype != MEDIATYPE_Video || !Converts(mt->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt->formattype != FORMAT_VideoInfo || !mt->VideoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
    // The height may be negative, which is why its users take std::abs; only zero is refused.
    if (bih.biWidth <= 0 || bih.biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CColorConverter::SetMediaType(PIN_DIRECTION dir, const AM_MEDIA_TYPE* mt) {
    if (dir == PINDIR_INPUT && (mt->subtype == MEDIASUBTYPE_YUY2 || mt->subtype == MEDIASUBTYPE_UYVY)) {
        const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
        // Four bytes per pixel, matching the w * 4 stride that Transform passes to libyuv.
        m_argb.assign(static_cast<std::size_t>(bih.biWidth) * 4 * static_cast<std::size_t>(std::abs(bih.biHeight)), 0);
    }
    return S_OK;
}

HRESULT CColorConverter::Transform(IMediaSample* in, IMediaSample* out) {
    const AM_MEDIA_TYPE& mt = m_pInput->CurrentMediaType();
    const int w = mt.VideoInfo()->bmiHeader.biWidth;
    const int h = std::abs(mt.VideoInfo()->bmiHeader.biHeight);
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const std::size_t need = FrameBytes(mt.subtype, w, h);
    // libyuv gets bare pointers and no buffer sizes, so both buffers are measured first. The
    // negative length is tested before the cast, which would turn it into a huge value that
    // passes.
    if (in->GetActualDataLength() < 0 || static_cast<std::size_t>(in->GetActualDataLength()) < need ||
        static_cast<std::size_t>(out->GetSize()) < static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h)) {
        DebugTracef("Color Space Converter: short frame (%d bytes, need %zu)\n", in->GetActualDataLength(), need);
        return S_FALSE;
    }
    const int rgbStride = w * 3;
    const int halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    // A negative height makes libyuv write the rows bottom-up.
    int rc = 0;
    if (mt.subtype == MEDIASUBTYPE_YUY2) {
        rc = libyuv::YUY2ToARGB(src, halfW * 4, m_argb.data(), w * 4, w, h);
        if (rc == 0) rc = libyuv::ARGBToRGB24(m_argb.data(), w * 4, dst, rgbStride, w, -h);
    } else if (mt.subtype == MEDIASUBTYPE_UYVY) {
        rc = libyuv::UYVYToARGB(src, halfW * 4, m_argb.data(), w * 4, w, h);
        if (rc == 0) rc = libyuv::ARGBToRGB24(m_argb.data(), w * 4, dst, rgbStride, w, -h);
    } else if (mt.subtype == MEDIASUBTYPE_NV12) {
        // The chroma plane starts right after the w * h luma bytes and holds interleaved pairs, so
        // its row is halfW * 2 bytes: 6 for a width of 5.
        rc = libyuv::NV12ToRGB24(src, w, src + std::size_t(w) * h, halfW * 2, dst, rgbStride, w, -h);
    } else {
        // I420 and IYUV share this layout, and CheckInputType lets no other subtype get here. In a
        // 5x3 frame U starts at byte 15 and V at 15 + 3 * 2 = 21.
        const BYTE* u = src + std::size_t(w) * h;
        const BYTE* v = u + std::size_t(halfW) * halfH;
        rc = libyuv::I420ToRGB24(src, w, u, halfW, v, halfW, dst, rgbStride, w, -h);
    }
    if (rc != 0) return S_FALSE;
    CopySampleProperties(in, out);
    out->SetActualDataLength(rgbStride * h);
    return S_OK;
}

}  // namespace platform
