/*
 * Derives the output type and buffer size from the connected input, so the input must be connected
 * before an output type can be offered. GetMediaType proposes a single type, and CheckTransform
 * accepts only pairs of equal size.
 */
#include "platform/media/CRgb24ConverterFilter.h"

#include <cstdlib>

namespace platform {

HRESULT CRgb24ConverterFilter::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    // The height is offered as positive, that is bottom-up: an input of 640 x -480 gives an output
    // of 640 x 480.
    const VIDEOINFOHEADER* in = m_pInput->CurrentMediaType().VideoInfo();
    *mt = MakeVideoType(MEDIASUBTYPE_RGB24, in->bmiHeader.biWidth, std::abs(in->bmiHeader.biHeight),
                        in->AvgTimePerFrame);
    return S_OK;
}

HRESULT CRgb24ConverterFilter::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
    // CheckInputType runs first because the lines below read the input's VideoInfo without a test
    // of their own.
    if (CheckInputType(in) != S_OK || !out || !IsRgb24Video(*out)) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& a = in->VideoInfo()->bmiHeader;
    const BITMAPINFOHEADER& b = out->VideoInfo()->bmiHeader;
    return a.biWidth == b.biWidth && std::abs(a.biHeight) == b.biHeight ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// One buffer of a whole output picture: the frame is written once and passed on.
HRESULT CRgb24ConverterFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const AM_MEDIA_TYPE& out = m_pOutput->CurrentMediaType();
    // Starting from the request keeps its other fields, such as alignment and prefix.
    ALLOCATOR_PROPERTIES want = *request, got;
    want.cBuffers = 1;
    want.cbBuffer = static_cast<std::int32_t>(out.VideoInfo()->bmiHeader.biSizeImage);
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may succeed yet grant less than was asked, so the result is compared too.
    return got.cBuffers >= want.cBuffers && got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

}  // namespace platform
