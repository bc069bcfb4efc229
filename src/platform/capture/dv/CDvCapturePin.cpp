/*
 * Offers and accepts the single DV format that is built from the television system when the pin is
 * constructed. Connection goes through GetMediaType, CheckMediaType and DecideBufferSize, while
 * the IAMStreamConfig methods describe the same stored type to applications. As that type is
 * const, no call here changes what the pin delivers.
 */
#include "platform/capture/dv/CDvCapturePin.h"

#include "platform/media/MediaGuids.h"

namespace platform::capture::dv {
namespace {
// Frames between the camcorder and its decoder; the bus delivers at its own pace.
constexpr int kSampleBuffers = 2;

AM_MEDIA_TYPE DvType(DvSystem system) {
    AM_MEDIA_TYPE mt = MakeVideoType(MEDIASUBTYPE_dvsd, kDvWidth, FrameHeight(system), FrameInterval(system));
    // Both size fields hold the length of one whole DV frame, the same FrameBytes that
    // DecideBufferSize asks for and the camera copies into each sample.
    mt.lSampleSize = static_cast<std::uint32_t>(FrameBytes(system));
    mt.VideoInfo()->bmiHeader.biSizeImage = mt.lSampleSize;
    return mt;
}
}  // namespace

CDvCapturePin::CDvCapturePin(CBaseFilter* camera, CriticalSection* lock, DvSystem system)
    : CBaseOutputPin("dv capture pin", camera, lock, nullptr, "DV Vid Out"), m_system(system), m_type(DvType(system)) {
    SetCategory(PIN_CATEGORY_CAPTURE);
}

HRESULT CDvCapturePin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // The cast picks the IAMStreamConfig base, which has its own function table apart from that of
    // the output pin.
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDvCapturePin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // Compares the whole type, so a proposal must match the stored one; SetFormat is looser and
    // looks at the subtype and the picture size.
    return *mt == m_type ? S_OK : S_FALSE;
}

HRESULT CDvCapturePin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
}

HRESULT CDvCapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Starts from the downstream pin's request, so its wishes for alignment and prefix are kept
    // while count and size are replaced.
    ALLOCATOR_PROPERTIES want = *request, got;
    want.cBuffers = kSampleBuffers;
    want.cbBuffer = static_cast<std::int32_t>(FrameBytes(m_system));
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked. One buffer is enough to work
    // with, but each must hold a whole frame: where a frame is 144000 bytes, a grant of 120000 is
    // refused.
    return got.cBuffers >= 1 && got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CDvCapturePin::SetFormat(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // The camcorder sends what its tape or camera gives: its own size and rate only.
    const BITMAPINFOHEADER* bih = mt->BitmapHeader();
    // The header is tested for null before its fields are read, as a type may come without a video
    // format block. Success stores nothing, because the format is already the one in use.
    if (mt->subtype != MEDIASUBTYPE_dvsd || !bih || bih->biWidth != kDvWidth || bih->biHeight != FrameHeight(m_system))
        return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT CDvCapturePin::GetFormat(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    *mt = m_type;
    return S_OK;
}

HRESULT CDvCapturePin::GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) {
    if (!count || !size) return E_POINTER;
    *count = 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CDvCapturePin::GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) {
    if (!mt || !caps) return E_POINTER;
    // S_FALSE tells a caller that counts upwards that the list has ended; it is not a failure
    // code.
    if (index != 0) return S_FALSE;
    *mt = m_type;
    *caps = VIDEO_STREAM_CONFIG_CAPS{};
    caps->guid = FORMAT_VideoInfo;
    const SIZE size{kDvWidth, FrameHeight(m_system)};
    // Equal minimum and maximum sizes say that the camcorder neither crops nor scales. The step
    // sizes stay zero from the initialisation above.
    caps->InputSize = caps->MinCroppingSize = caps->MaxCroppingSize = caps->MinOutputSize = caps->MaxOutputSize = size;
    caps->MinFrameInterval = caps->MaxFrameInterval = FrameInterval(m_system);
    return S_OK;
}

}  // namespace platform::capture::dv
