/*
 * Describes what the simulated camera can deliver and negotiates it. Each type is built by
 * MakeType from a capability, and a proposed type is first matched by Accepting and then rebuilt
 * by Normalised. Connecting demands a type equal to its rebuilt form, whereas SetFormat takes a
 * looser one and stores the rebuilt form. The result lives in m_current, which GetMediaType offers
 * to peers first and a successful connection overwrites with the agreed type.
 */
#include "platform/capture/CSimulatedCapturePin.h"

#include <cstdlib>
#include <cstring>

#include "platform/capture/CFrameEncoder.h"
#include "platform/capture/CSimulatedCamera.h"
#include "platform/media/CStreamFormatPage.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture {
namespace {

constexpr int kCaptureBuffers = 1;

// Builds the VIDEOINFOHEADER form first and converts it if VIDEOINFOHEADER2 is wanted. The sample
// size must be settled before that conversion, because the bitmap header is copied across with its
// biSizeImage.
AM_MEDIA_TYPE MakeType(const GUID& subtype, bool videoInfo2, int width, int height, REFERENCE_TIME interval) {
    AM_MEDIA_TYPE mt = MakeVideoType(subtype, width, height, interval);
    if (subtype == MEDIASUBTYPE_MJPG || subtype == MEDIASUBTYPE_dvsd) {
        // A compressed frame has no fixed size, so the largest one the encoder may produce stands
        // in both size fields.
        mt.lSampleSize = static_cast<std::uint32_t>(CFrameEncoder::MaxFrameBytes(subtype, width, height));
        mt.VideoInfo()->bmiHeader.biSizeImage = mt.lSampleSize;
    }
    if (!videoInfo2) return mt;
    // Copied by value because the assign below replaces the bytes that VideoInfo() points into.
    const VIDEOINFOHEADER v1 = *mt.VideoInfo();
    mt.formattype = FORMAT_VideoInfo2;
    // Zero filling leaves the VIDEOINFOHEADER2 fields not set below, such as the rectangles and
    // the interlace flags, at 0.
    mt.format.assign(sizeof(VIDEOINFOHEADER2), 0);
    auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.format.data());
    v2->AvgTimePerFrame = v1.AvgTimePerFrame;
    v2->dwBitRate = v1.dwBitRate;
    // The picture's own size serves as its aspect ratio, which means square pixels: 640 by 480
    // gives 640:480, that is 4:3.
    v2->dwPictAspectRatioX = static_cast<std::uint32_t>(width);
    v2->dwPictAspectRatioY = static_cast<std::uint32_t>(height);
    v2->bmiHeader = v1.bmiHeader;
    return mt;
}

// Returns 0 when the format block is of neither kind or too short; the callers read 0 as "no rate
// given".
REFERENCE_TIME IntervalOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype == FORMAT_VideoInfo && mt.VideoInfo()) return mt.VideoInfo()->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.format.size() >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.format.data())->AvgTimePerFrame;
    return 0;
}

// Steps count from the low end, not from zero: with low 100, high 200 and step 40, 140 and 180
// pass but 120 and the high end 200 do not. A step of zero or less admits every value in the
// range.
bool OnGrid(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t step) {
    if (value < low || value > high) return false;
    return step <= 0 || (value - low) % step == 0;
}

}  // namespace

CSimulatedCapturePin::CSimulatedCapturePin(CSimulatedCamera* camera, CriticalSection* lock, const SimulatedDevice& device)
    : CBaseOutputPin("simulated capture pin", camera, lock, nullptr, "Capture"), m_device(device) {
    SetCategory(PIN_CATEGORY_CAPTURE);
    // The first capability in the list sets the starting format, so the list's order matters. With
    // an empty list m_current keeps its default value.
    if (!m_device.capabilities.empty()) m_current = DefaultType(m_device.capabilities.front());
}

HRESULT CSimulatedCapturePin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

AM_MEDIA_TYPE CSimulatedCapturePin::DefaultType(const SimulatedCapability& cap) {
    return MakeType(cap.subtype, cap.videoInfo2, cap.maxWidth, cap.maxHeight, cap.minFrameInterval);
}

AM_MEDIA_TYPE CSimulatedCapturePin::DvType() {
    // In units of 100 ns this is 10,000,000 * 1001 / 30000 = 333,666 after truncation, the NTSC
    // rate of about 29.97 frames a second. Multiplying before dividing keeps the precision.
    return MakeType(MEDIASUBTYPE_dvsd, false, 720, 480, kUnitsPerSecond * 1001 / 30000);
}

// The first match in list order wins, so overlapping capabilities are told apart by position. The
// pointer leads into m_device, which is const and lives as long as the pin.
const SimulatedCapability* CSimulatedCapturePin::Accepting(const AM_MEDIA_TYPE& mt) const {
    if (mt.majortype != MEDIATYPE_Video) return nullptr;
    const BITMAPINFOHEADER* bih = mt.BitmapHeader();
    if (!bih) return nullptr;
    const REFERENCE_TIME interval = IntervalOf(mt);
    for (const SimulatedCapability& cap : m_device.capabilities) {
        if (cap.subtype != mt.subtype || (mt.formattype == FORMAT_VideoInfo2) != cap.videoInfo2) continue;
        if (!OnGrid(bih->biWidth, cap.minWidth, cap.maxWidth, cap.granularityX)) continue;
        // A negative biHeight marks a top-down bitmap, so only its magnitude is compared with the
        // limits.
        if (!OnGrid(std::abs(bih->biHeight), cap.minHeight, cap.maxHeight, cap.granularityY)) continue;
        if (interval != 0 && (interval < cap.minFrameInterval || interval > cap.maxFrameInterval)) continue;
        return &cap;
    }
    return nullptr;
}

// Only width, height and interval are carried over from the caller's type; the rest is built anew.
// The height becomes positive and a missing interval becomes the capability's fastest. The type
// must have passed Accepting, because the bitmap header is used here without a null test.
AM_MEDIA_TYPE CSimulatedCapturePin::Normalised(const AM_MEDIA_TYPE& mt, const SimulatedCapability& cap) const {
    const BITMAPINFOHEADER* bih = mt.BitmapHeader();
    const REFERENCE_TIME interval = IntervalOf(mt);
    return MakeType(cap.subtype, cap.videoInfo2, bih->biWidth, std::abs(bih->biHeight),
                    interval != 0 ? interval : cap.minFrameInterval);
}

HRESULT CSimulatedCapturePin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // The DV type is compared whole and ahead of the capabilities, so a camcorder accepts it even
    // if its list does not contain it.
    if (m_device.kind == DeviceKind::DvCamcorder && *mt == DvType()) return S_OK;
    const SimulatedCapability* cap = Accepting(*mt);
    // Only the exact types this pin describes: a peer that edited one gets a refusal.
    return cap && Normalised(*mt, *cap) == *mt ? S_OK : S_FALSE;
}

HRESULT CSimulatedCapturePin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    // The current format comes first so that a peer walking the list meets the SetFormat choice
    // before the defaults. A capability whose default type is already listed is skipped, which
    // keeps positions free of such repeats.
    std::vector<AM_MEDIA_TYPE> types{m_current};
    if (m_device.kind == DeviceKind::DvCamcorder) types.push_back(DvType());
    for (const SimulatedCapability& cap : m_device.capabilities) {
        AM_MEDIA_TYPE t = DefaultType(cap);
        bool seen = false;
        for (auto& existing : types) seen = seen || existing == t;
        if (!seen) types.push_back(std::move(t));
    }
    if (position >= static_cast<int>(types.size())) return VFW_S_NO_MORE_ITEMS;
    *mt = types[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CSimulatedCapturePin::CompleteConnect(IPin* pin) {
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
    // Only a connection that holds changes the camera's format.
    if (SUCCEEDED(hr)) m_current = m_mt;
    return hr;
}

HRESULT CSimulatedCapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const BITMAPINFOHEADER* bih = m_mt.BitmapHeader();
    if (!bih) return E_UNEXPECTED;
    // Starts from the caller's request so that its other fields, alignment and prefix, pass
    // through; only count and size are replaced.
    ALLOCATOR_PROPERTIES want = *request, got;
    want.cBuffers = kCaptureBuffers;
    want.cbBuffer = static_cast<std::int32_t>(CFrameEncoder::MaxFrameBytes(m_mt.subtype, bih->biWidth, std::abs(bih->biHeight)));
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, and a smaller buffer could not
    // hold the largest encoded frame.
    return got.cBuffers >= want.cBuffers && got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CSimulatedCapturePin::SetFormat(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // Taken before the two state tests so that they and the assignment form one step under the
    // filter lock. A connected pin refuses, since its peer has already agreed to a type.
    SingleLock guard(*m_lock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    const SimulatedCapability* cap = Accepting(*mt);
    if (!cap) return VFW_E_INVALIDMEDIATYPE;
    m_current = Normalised(*mt, *cap);
    return S_OK;
}

HRESULT CSimulatedCapturePin::GetFormat(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    SingleLock guard(*m_lock);
    // This is the case of a device without capabilities, where no format was ever set.
    if (m_current.majortype == GUID_NULL) return E_UNEXPECTED;
    *mt = m_current;
    return S_OK;
}

HRESULT CSimulatedCapturePin::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLSID_StreamFormatPage};
    return S_OK;
}

HRESULT CSimulatedCapturePin::GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<std::int32_t>(m_device.capabilities.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CSimulatedCapturePin::GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) {
    if (!mt || !caps) return E_POINTER;
    // An index past the end gives S_FALSE rather than an error, so a caller can count upwards
    // until it stops getting S_OK.
    if (index < 0 || index >= static_cast<std::int32_t>(m_device.capabilities.size())) return S_FALSE;
    const SimulatedCapability& cap = m_device.capabilities[static_cast<std::size_t>(index)];
    *mt = DefaultType(cap);
    *caps = VIDEO_STREAM_CONFIG_CAPS{};
    caps->guid = cap.videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    caps->InputSize = {cap.maxWidth, cap.maxHeight};
    // Equal minimum and maximum cropping sizes tell the caller that the picture cannot be cropped.
    caps->MinCroppingSize = caps->MaxCroppingSize = caps->InputSize;
    caps->MinOutputSize = {cap.minWidth, cap.minHeight};
    caps->MaxOutputSize = {cap.maxWidth, cap.maxHeight};
    caps->OutputGranularityX = cap.granularityX;
    caps->OutputGranularityY = cap.granularityY;
    caps->MinFrameInterval = cap.minFrameInterval;
    caps->MaxFrameInterval = cap.maxFrameInterval;
    return S_OK;
}

}  // namespace platform::capture
