/*
 * Decodes DV frames with libdv and turns them into bottom-up 24-bit RGB. The constructor creates
 * the decoder, and without one CheckInputType accepts no type. Transform checks the lengths and
 * passes the frame to Decode, which compares the frame's own header with the connected size,
 * decodes into m_topDown and flips the rows into the output. The decoder and m_topDown are reused
 * from frame to frame, so calls to Decode must not overlap.
 */
#include "platform/media/CDvDecoder.h"

#include <libdv/dv.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdlib>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/SampleProperties.h"

namespace platform {
namespace {
// The two picture sizes of standard-definition DV.
constexpr int kDvWidth = 720;
constexpr int kNtscHeight = 480, kPalHeight = 576;
constexpr std::size_t kNtscFrameBytes = 120000, kPalFrameBytes = 144000;

dv_decoder_t* Decoder(void* p) { return static_cast<dv_decoder_t*>(p); }
}  // namespace

CDvDecoder::CDvDecoder() : CRgb24ConverterFilter("DV Video Decoder", nullptr, CLSID_DVVidDec) {
    m_decoder = dv_decoder_new(0, 0, 0);
    if (m_decoder) Decoder(m_decoder)->quality = DV_QUALITY_BEST;
}

CDvDecoder::~CDvDecoder() {
    if (m_decoder) dv_decoder_free(Decoder(m_decoder));
}

HRESULT CDvDecoder::CheckInputType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!m_decoder || mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_dvsd) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt->formattype != FORMAT_VideoInfo || !mt->VideoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
    const int h = std::abs(bih.biHeight);
    // The sign of the height is ignored, so 720 x -480 is accepted like 720 x 480.
    if (bih.biWidth != kDvWidth || (h != kNtscHeight && h != kPalHeight)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

bool CDvDecoder::Decode(const std::uint8_t* frame, std::size_t size, int width, int height, std::uint8_t* rgb) {
    dv_decoder_t* dv = Decoder(m_decoder);
    // The system is known only after the header is parsed, so the smaller frame size is required
    // first. A buffer of 130000 bytes passes here but fails below if the header says 625/50.
    if (!dv || size < kNtscFrameBytes) return false;
    if (dv_parse_header(dv, frame) < 0) return false;
    const std::size_t need = dv->system == e_dv_system_625_50 ? kPalFrameBytes : kNtscFrameBytes;
    // The output was measured for the connected size, so a frame whose header gives another size
    // is refused.
    if (size < need || dv->width != width || dv->height != height) return false;
    m_topDown.resize(static_cast<std::size_t>(width) * 3 * height);
    // Packed RGB needs one plane, so only the first pointer and pitch are used.
    std::uint8_t* pixels[3] = {m_topDown.data(), nullptr, nullptr};
    int pitches[3] = {width * 3, 0, 0};
    dv_decode_full_frame(dv, frame, e_dv_color_rgb, pixels, pitches);
    // The decoder writes red, green, blue top-down; libyuv's "RAW" is that order, and a negative height turns the rows over.
    return libyuv::RAWToRGB24(m_topDown.data(), width * 3, rgb, width * 3, width, -height) == 0;
}

HRESULT CDvDecoder::Transform(IMediaSample* in, IMediaSample* out) {
    const BITMAPINFOHEADER& bih = m_pInput->CurrentMediaType().VideoInfo()->bmiHeader;
    const int w = bih.biWidth, h = std::abs(bih.biHeight);
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const std::int32_t length = in->GetActualDataLength();
    // The length must be positive before it is cast, and the output must have room before Decode
    // writes to it: 720 * 3 * 480 = 1036800 bytes for an NTSC picture.
    if (length <= 0 || static_cast<std::size_t>(out->GetSize()) < static_cast<std::size_t>(w) * 3 * h ||
        !Decode(src, static_cast<std::size_t>(length), w, h, dst)) {
        DebugTracef("DV Video Decoder: frame of %d bytes dropped\n", length);
        return S_FALSE;
    }
    CopySampleProperties(in, out);
    out->SetActualDataLength(w * 3 * h);
    return S_OK;
}

}  // namespace platform
