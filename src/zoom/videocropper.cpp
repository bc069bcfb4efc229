#include "zoom/videocropper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zoom/BlackFill.h"

using namespace platform;

namespace {
constexpr std::uint16_t kRgbBitCount = 24;
}  // namespace

videocropper::videocropper(const char* name, IUnknown* outer)
    : CTransformFilter(name ? name : "Video Cropper", outer, CLSID_VideoCropper) {}

videocropper::~videocropper() = default;

HRESULT videocropper::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IVideoCropper) return GetInterface(static_cast<IVideoCropper*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

namespace {
// RGB pictures both ways are bottom-up rows (a positive bitmap height): a
// top-down camera would connect and then fail every frame, so it is refused
// when connecting.
bool IsBottomUpRgb24Video(const AM_MEDIA_TYPE& mt) {
    // IsRgb24Video has to come first: the header is read through VideoInfo() only once that test
    // has passed.
    return IsRgb24Video(mt) && mt.VideoInfo()->bmiHeader.biHeight > 0 && mt.VideoInfo()->bmiHeader.biWidth > 0;
}
}  // namespace

HRESULT videocropper::CheckInputType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
    if (IsBottomUpRgb24Video(*mt)) return S_OK;
    // YUY2 goes through as it is, which spares converting every frame to RGB
    // and back on its way to the virtual camera; its pixel pairs need an
    // even output width, else the graph puts a converter in front.
    std::int32_t outputWidth;
    {
        SingleLock guard(m_lock);
        outputWidth = m_outputWidth;
    }
    return IsYuy2Video(*mt) && outputWidth > 0 && outputWidth % 2 == 0 ? S_OK : E_FAIL;
}

HRESULT videocropper::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!mt) return E_POINTER;
    std::int32_t width, height;
    {
        SingleLock guard(m_lock);
        width = m_outputWidth;
        height = m_outputHeight;
    }
    AM_MEDIA_TYPE out = m_pInput->CurrentMediaType();
    VIDEOINFOHEADER* vih = out.VideoInfo();
    if (!vih) return E_UNEXPECTED;
    vih->rcSource = RECT{0, 0, 0, 0};
    vih->rcTarget = RECT{0, 0, 0, 0};
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    const bool yuy2 = out.subtype == MEDIASUBTYPE_YUY2;
    bih.biBitCount = yuy2 ? BitCountOf(MEDIASUBTYPE_YUY2) : kRgbBitCount;
    bih.biCompression = yuy2 ? MEDIASUBTYPE_YUY2.Data1 : BI_RGB;
    bih.biSizeImage = DibSize(bih);
    bih.biClrImportant = 0;
    out.majortype = MEDIATYPE_Video;
    out.formattype = FORMAT_VideoInfo;
    out.bTemporalCompression = false;
    out.subtype = yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB24;
    out.bFixedSizeSamples = true;
    out.lSampleSize = bih.biSizeImage;
    m_proposed = out;
    *mt = std::move(out);
    return S_OK;
}

HRESULT videocropper::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
    if (!in || !out) return E_POINTER;
    const bool rgb = IsBottomUpRgb24Video(*in) && IsRgb24Video(*out);
    const bool yuy2 = IsYuy2Video(*in) && IsYuy2Video(*out);
    if (!(rgb || yuy2) || !(*out == m_proposed)) return E_FAIL;
    SingleLock guard(m_lock);
    m_pixels = yuy2 ? FramePixels::Yuy2TopDown : FramePixels::Bgr24BottomUp;
    m_inputWidth = in->VideoInfo()->bmiHeader.biWidth;
    m_inputHeight = std::abs(in->VideoInfo()->bmiHeader.biHeight);
    m_frameWidth = out->VideoInfo()->bmiHeader.biWidth;
    m_frameHeight = std::abs(out->VideoInfo()->bmiHeader.biHeight);
    return S_OK;
}

HRESULT videocropper::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (!allocator || !request) return E_POINTER;
    const std::int64_t bitCount = m_pInput->CurrentMediaType().VideoInfo()->bmiHeader.biBitCount;
    std::int64_t width, height;
    {
        SingleLock guard(m_lock);
        width = m_frameWidth;
        height = std::abs(m_frameHeight);
    }
    ALLOCATOR_PROPERTIES want = *request, got;
    want.cBuffers = 1;
    // Rounds a row up to whole 32-bit words. For 320 x 240 at 24 bits: 7680 + 31 = 7711, / 32 =
    // 240 words, * 4 = 960 bytes a row, * 240 = 230400 bytes.
    want.cbBuffer = static_cast<std::int32_t>(((bitCount * width + 31) / 32 * 4) * height);
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values are
    // checked too.
    if (got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer) return E_FAIL;
    return S_OK;
}

void videocropper::CentreAndCrop(const std::uint8_t* in, std::uint8_t* out) const {
    const std::int32_t inW = m_inputWidth, inH = m_inputHeight;
    const std::int32_t outW = m_frameWidth, outH = m_frameHeight;
    const bool yuy2 = m_pixels == FramePixels::Yuy2TopDown;
    const std::size_t bytesPerPixel = FrameBytesPerPixel(m_pixels);
    if (outW > inW || outH > inH) {
        black_fill::Fill(m_pixels, out, static_cast<std::size_t>(outW) * outH * bytesPerPixel);
    }
    // A YUY2 pixel pair shares its colour, so both pictures are cut at pairs.
    const std::int32_t w = yuy2 ? std::min(inW, outW) & ~1 : std::min(inW, outW), h = std::min(inH, outH);
    const std::size_t inRow = static_cast<std::size_t>(inW) * bytesPerPixel;
    const std::size_t outRow = static_cast<std::size_t>(outW) * bytesPerPixel;
    // Rows are bottom-up, so moving "up" is moving forward in memory.
    const std::int32_t outLeft = yuy2 ? (outW - w) / 2 & ~1 : (outW - w) / 2;
    const std::int32_t inLeft = yuy2 ? (inW - w) / 2 & ~1 : (inW - w) / 2;
    std::uint8_t* to = out + static_cast<std::size_t>((outH - h) / 2) * outRow +
                       static_cast<std::size_t>(outLeft) * bytesPerPixel;
    const std::uint8_t* from = in + static_cast<std::size_t>((inH - h) / 2) * inRow +
                               static_cast<std::size_t>(inLeft) * bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bytesPerPixel;
    for (std::int32_t row = 0; row < h; ++row) m_copier.Copy(to + row * outRow, from + row * inRow, rowBytes);
}

HRESULT videocropper::CopyFlag(HRESULT query, HRESULT (IMediaSample::*set)(bool), IMediaSample* out) {
    // The setter's own result is dropped; S_OK here means the flag could be read. S_FALSE is a
    // success code meaning "no", so a FAILED test could not tell the two answers apart.
    if (query == S_OK) return (out->*set)(true), S_OK;
    if (query == S_FALSE) return (out->*set)(false), S_OK;
    return E_UNEXPECTED;
}

HRESULT videocropper::Transform(IMediaSample* in, IMediaSample* out) {
    SingleLock guard(m_lock);
    BYTE *src = nullptr, *dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
    const auto bytesPerPixel = static_cast<std::int64_t>(FrameBytesPerPixel(m_pixels));
    const std::int64_t inBytes = std::int64_t{m_inputWidth} * m_inputHeight * bytesPerPixel;
    const std::int64_t outBytes = std::int64_t{m_frameWidth} * m_frameHeight * bytesPerPixel;
    // A sample smaller than its connection's pictures would be read or written past its end.
    if (m_inputWidth <= 0 || m_inputHeight <= 0 || m_frameWidth <= 0 || m_frameHeight <= 0 ||
        in->GetSize() < inBytes || out->GetSize() < outBytes)
        return E_UNEXPECTED;

    if (m_callback) {
        std::uint8_t* buffers[2] = {src, dst};
        int widths[2] = {m_inputWidth, m_frameWidth};
        int heights[2] = {m_inputHeight, m_frameHeight};
        m_callback(buffers, widths, heights, m_pixels, m_context);
    } else {
        CentreAndCrop(src, dst);
    }

    REFERENCE_TIME start, end;
    if (in->GetTime(&start, &end) == S_OK) out->SetTime(&start, &end);
    std::int64_t mediaStart, mediaEnd;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
    if (CopyFlag(in->IsSyncPoint(), &IMediaSample::SetSyncPoint, out) != S_OK) return E_UNEXPECTED;
    if (CopyFlag(in->IsPreroll(), &IMediaSample::SetPreroll, out) != S_OK) return E_UNEXPECTED;
    if (CopyFlag(in->IsDiscontinuity(), &IMediaSample::SetDiscontinuity, out) != S_OK) return E_UNEXPECTED;

    out->SetActualDataLength(static_cast<std::int32_t>(outBytes));
    return S_OK;
}

HRESULT videocropper::SetParameters(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    SingleLock guard(m_lock);
    // Negative positions become 0, and GetParameters returns the clamped value: -5 reads back as
    // 0.
    m_reservedX = std::max(x, 0);
    m_reservedY = std::max(y, 0);
    m_outputWidth = width;
    m_outputHeight = height;
    return S_OK;
}

// Gives the requested size, which differs from the size of the running connection after a later
// SetParameters.
HRESULT videocropper::GetParameters(std::int32_t* x, std::int32_t* y, std::int32_t* width, std::int32_t* height) {
    if (!x || !y || !width || !height) return E_POINTER;
    SingleLock guard(m_lock);
    *x = m_reservedX;
    *y = m_reservedY;
    *width = m_outputWidth;
    *height = m_outputHeight;
    return S_OK;
}

// Gives 0 x 0 until CheckTransform has accepted a pair of types.
HRESULT videocropper::GetInputSize(std::int32_t* width, std::int32_t* height) {
    if (!width || !height) return E_POINTER;
    SingleLock guard(m_lock);
    *width = m_inputWidth;
    *height = m_inputHeight;
    return S_OK;
}

// A null callback brings back the centred copy and forgets the context. Transform holds m_lock for
// the whole frame, so once this returns to another thread the previous callback is no longer
// running and its context may be released.
HRESULT videocropper::SetCallback(FrameCallback callback, void* context) {
    SingleLock guard(m_lock);
    m_callback = callback;
    m_context = callback ? context : nullptr;
    return S_OK;
}
