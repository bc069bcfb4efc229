/*
 * Describes what the camera can produce as media types and negotiates them with a downstream pin.
 * Device capabilities are turned into types by one builder, and a proposed type is accepted only
 * if that builder would make the same one. The current format starts from the device's own
 * setting, can be chosen by the application while stopped and unconnected, and follows each
 * successful connection. Type enumeration offers it first, and offers it alone once the
 * application has chosen. Buffer sizing then relies on the connected type mapping back to a
 * capability.
 */
#include "platform/capture/v4l2/CV4l2CapturePin.h"

#include <cstdlib>

#include "platform/capture/v4l2/CV4l2Camera.h"
#include "platform/media/CStreamFormatPage.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture::v4l2 {
namespace {

// Samples between the camera and its converter; the device's own buffers absorb the jitter.
constexpr int kSampleBuffers = 2;
// What a motion-JPEG frame is assumed to stay under before the device says more: two bytes a pixel.
constexpr std::size_t kJpegBytesPerPixel = 2;

// 0 stands for "no interval given", both for other format types and for a header that carries 0.
// Callers treat it as no preference.
REFERENCE_TIME IntervalOf(const AM_MEDIA_TYPE& mt) {
    const VIDEOINFOHEADER* vih = mt.formattype == FORMAT_VideoInfo ? mt.VideoInfo() : nullptr;
    return vih ? vih->AvgTimePerFrame : 0;
}

// Tells whether a size can be reached from `low` in whole steps. With 160 to 1920 in steps of 16,
// 176 passes (16 % 16 is 0) and 170 fails (10 is left over). A step of 0 or 1 accepts the whole
// range and keeps the modulo from dividing by zero.
bool OnGrid(std::int64_t value, std::uint32_t low, std::uint32_t high, std::uint32_t step) {
    if (value < low || value > high) return false;
    return step <= 1 || (value - low) % step == 0;
}

}  // namespace

CV4l2CapturePin::CV4l2CapturePin(CV4l2Camera* camera, CriticalSection* lock, CV4l2Device* device)
    : CBaseOutputPin("v4l2 capture pin", camera, lock, nullptr, "Capture"),
      m_device(device),
      m_caps(device->Capabilities()) {
    SetCategory(PIN_CATEGORY_CAPTURE);
    // The device's own format when the graph can carry it, else the first capability.
    v4l2_pix_format pix{};
    v4l2_fract interval{};
    if (m_device->GetFormat(&pix) == 0) {
        // If the interval cannot be read, 0 lets TypeOf fall back to the capability's fastest one.
        const REFERENCE_TIME t =
            m_device->GetInterval(&interval) == 0 ? IntervalFromFraction(interval.numerator, interval.denominator) : 0;
        for (const V4l2Capability& cap : m_caps) {
            // Several capabilities can share a fourcc, one per size for example. The loop goes on
            // until the built type passes Producing, which checks size and interval against all of
            // them.
            if (cap.fourcc != pix.pixelformat) continue;
            AM_MEDIA_TYPE mt = TypeOf(cap, pix.width, pix.height, t);
            if (Producing(mt)) {
                m_current = std::move(mt);
                break;
            }
        }
    }
    // GUID_NULL still marks m_current as unset here. Without any capability it stays so: GetFormat
    // then fails and GetMediaType has nothing to list.
    if (m_current.majortype == GUID_NULL && !m_caps.empty())
        m_current = TypeOf(m_caps.front(), m_caps.front().maxWidth, m_caps.front().maxHeight, 0);
}

HRESULT CV4l2CapturePin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

// The only place where a capability becomes a media type, which lets Producing compare whole
// types. An interval of 0 or less is replaced by cap.minInterval, the fastest rate.
AM_MEDIA_TYPE CV4l2CapturePin::TypeOf(const V4l2Capability& cap, std::uint32_t width, std::uint32_t height,
                                      REFERENCE_TIME interval) const {
    AM_MEDIA_TYPE mt = MakeVideoType(cap.subtype, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                     interval > 0 ? interval : cap.minInterval);
    if (cap.subtype == MEDIASUBTYPE_MJPG) {
        // Compressed frames have no fixed size, so an estimate is stored: 1920 x 1080 x 2 gives
        // 4147200 bytes. The product is computed in size_t and narrowed only at the end.
        mt.lSampleSize = static_cast<std::uint32_t>(std::size_t{width} * height * kJpegBytesPerPixel);
        mt.VideoInfo()->bmiHeader.biSizeImage = mt.lSampleSize;
    }
    return mt;
}

// Returns the first capability that can make exactly this type, or null. The result points into
// m_caps. Connection checks, buffer sizing and the camera's start all go through here, so they
// agree on what is acceptable.
const V4l2Capability* CV4l2CapturePin::Producing(const AM_MEDIA_TYPE& mt) const {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.VideoInfo()) return nullptr;
    const BITMAPINFOHEADER& bih = mt.VideoInfo()->bmiHeader;
    // Pictures come bottom-up (RGB) or in their own plane order (YUV): never a top-down bitmap.
    if (bih.biWidth <= 0 || bih.biHeight <= 0) return nullptr;
    const REFERENCE_TIME interval = IntervalOf(mt);
    for (const V4l2Capability& cap : m_caps) {
        if (cap.subtype != mt.subtype) continue;
        if (!OnGrid(bih.biWidth, cap.minWidth, cap.maxWidth, cap.stepWidth)) continue;
        if (!OnGrid(bih.biHeight, cap.minHeight, cap.maxHeight, cap.stepHeight)) continue;
        // Intervals are durations, so minInterval is the highest frame rate. 0 skips this range
        // test.
        if (interval != 0 && (interval < cap.minInterval || interval > cap.maxInterval)) continue;
        // Only the exact type this pin would describe: a peer that edited one gets a refusal.
        if (TypeOf(cap, static_cast<std::uint32_t>(bih.biWidth), static_cast<std::uint32_t>(bih.biHeight),
                   interval) != mt)
            continue;
        return &cap;
    }
    return nullptr;
}

HRESULT CV4l2CapturePin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // S_FALSE is a success code: SUCCEEDED would take a refusal for a yes, so callers must compare
    // with S_OK.
    return Producing(*mt) ? S_OK : S_FALSE;
}

// The list is rebuilt on every call and `position` indexes it. m_current comes first, followed by
// one entry per format and size, unless SetFormat has fixed the format.
HRESULT CV4l2CapturePin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    std::vector<AM_MEDIA_TYPE> types;
    if (m_current.majortype != GUID_NULL) types.push_back(m_current);
    // 1 when m_current heads the list, else 0. Entries below this index are not replaced by a
    // faster variant, so the current format keeps its own interval.
    const std::size_t fallbacks = types.size();
    for (std::size_t c = 0; !m_formatChosen && c < m_caps.size(); ++c) {
        // Each format and size once, at its fastest rate: devices list their
        // discrete intervals in either order, some the slowest (1 s) first.
        AM_MEDIA_TYPE t = TypeOf(m_caps[c], m_caps[c].maxWidth, m_caps[c].maxHeight, 0);
        bool seen = false;
        for (std::size_t i = 0; i < types.size() && !seen; ++i) {
            AM_MEDIA_TYPE& existing = types[i];
            // A capability that yields exactly m_current is not listed a second time; one that
            // differs only in interval still gets its own entry.
            if (existing == t) seen = true;
            if (seen || i < fallbacks || existing.subtype != t.subtype ||
                existing.VideoInfo()->bmiHeader.biWidth != t.VideoInfo()->bmiHeader.biWidth ||
                existing.VideoInfo()->bmiHeader.biHeight != t.VideoInfo()->bmiHeader.biHeight)
                continue;
            // Replacing in place keeps the device's order of sizes. If 1280x720 is listed first at
            // 10000000 (1 s) and later at 333333 (1/30 s), the later type takes over the earlier
            // one's slot.
            if (t.VideoInfo()->AvgTimePerFrame < existing.VideoInfo()->AvgTimePerFrame) existing = t;
            seen = true;
        }
        if (!seen) types.push_back(std::move(t));
    }
    if (position >= static_cast<int>(types.size())) return VFW_S_NO_MORE_ITEMS;
    *mt = types[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CV4l2CapturePin::CompleteConnect(IPin* pin) {
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
    // The negotiated type becomes the current format only on success. It is kept after a
    // disconnect, so the next enumeration offers it first.
    if (SUCCEEDED(hr)) m_current = m_mt;
    return hr;
}

HRESULT CV4l2CapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const V4l2Capability* cap = Producing(m_mt);
    if (!cap) return E_UNEXPECTED;
    const BITMAPINFOHEADER& bih = m_mt.VideoInfo()->bmiHeader;
    // The stride is passed as 0 because the device's row length is not taken into account here;
    // StartDevice fills it in for its own layout.
    BufferLayout layout{cap->fourcc, static_cast<std::uint32_t>(bih.biWidth), static_cast<std::uint32_t>(bih.biHeight), 0};
    // A compressed frame may be as large as the device's own buffer.
    v4l2_pix_format pix{};
    pix.pixelformat = cap->fourcc;
    pix.width = layout.width;
    pix.height = layout.height;
    std::size_t deviceBytes = m_mt.lSampleSize;
    // Takes the larger of the type's sample size and the device's sizeimage. With 4147200 in the
    // type and 6000000 from the device, 6000000 is used; if the query fails, the type's value
    // stands.
    if (m_device->NegotiateFormat(&pix, false) == 0) deviceBytes = std::max<std::size_t>(deviceBytes, pix.sizeimage);
    // Starts from the peer's request, so only buffer count and size are overridden and its other
    // wishes are kept.
    ALLOCATOR_PROPERTIES want = *request, got;
    want.cBuffers = kSampleBuffers;
    want.cbBuffer = static_cast<std::int32_t>(SampleBytes(layout, deviceBytes));
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator can succeed and still grant less than asked. Fewer buffers than wanted are
    // tolerated down to one, but a smaller buffer is not, as a frame might not fit.
    return got.cBuffers >= 1 && got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

// Checks the request, has the device negotiate it, then records the outcome in m_current. The
// early returns leave m_current and m_formatChosen as they were.
HRESULT CV4l2CapturePin::SetFormat(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    SingleLock guard(*m_lock);
    // The format may change only while stopped and unconnected; otherwise m_current would no
    // longer describe what the peer agreed to.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || !mt->VideoInfo())
        return VFW_E_INVALIDMEDIATYPE;
    const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
    if (bih.biWidth <= 0 || bih.biHeight <= 0) return VFW_E_INVALIDMEDIATYPE;
    const V4l2Capability* cap = nullptr;
    for (const V4l2Capability& c : m_caps)
        if (c.subtype == mt->subtype) cap = cap ? cap : &c;
    if (!cap) return VFW_E_INVALIDMEDIATYPE;
    // The device decides: it must take this size exactly, not a neighbour of it.
    v4l2_pix_format pix{};
    pix.pixelformat = cap->fourcc;
    pix.width = static_cast<std::uint32_t>(bih.biWidth);
    pix.height = static_cast<std::uint32_t>(bih.biHeight);
    if (m_device->NegotiateFormat(&pix, true) != 0) return VFW_E_INVALIDMEDIATYPE;
    if (pix.pixelformat != cap->fourcc || pix.width != static_cast<std::uint32_t>(bih.biWidth) ||
        pix.height != static_cast<std::uint32_t>(bih.biHeight))
        return VFW_E_INVALIDMEDIATYPE;
    REFERENCE_TIME interval = IntervalOf(*mt);
    if (interval > 0) {
        // 100-ns units as a fraction of a second; the device picks its nearest interval.
        v4l2_fract fraction{static_cast<std::uint32_t>(interval), static_cast<std::uint32_t>(kUnitsPerSecond)};
        // If the device rejects the interval, the requested one is kept and still has to fit a
        // capability below.
        if (m_device->SetInterval(&fraction) == 0) interval = IntervalFromFraction(fraction.numerator, fraction.denominator);
    }
    // The size's own capability (with the interval the device chose) describes the format from now on.
    for (const V4l2Capability& c : m_caps) {
        if (c.fourcc != cap->fourcc || !OnGrid(pix.width, c.minWidth, c.maxWidth, c.stepWidth) ||
            !OnGrid(pix.height, c.minHeight, c.maxHeight, c.stepHeight))
            continue;
        // An interval of 0 accepts the first capability that covers the size, and TypeOf then
        // fills in its fastest rate.
        if (interval == 0 || (interval >= c.minInterval && interval <= c.maxInterval)) {
            m_current = TypeOf(c, pix.width, pix.height, interval);
            m_formatChosen = true;
            return S_OK;
        }
    }
    // Reached when no capability covers both the size and the interval. The negotiated size is
    // kept and the interval becomes cap's fastest.
    m_current = TypeOf(*cap, pix.width, pix.height, 0);
    m_formatChosen = true;
    return S_OK;
}

HRESULT CV4l2CapturePin::GetFormat(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    SingleLock guard(*m_lock);
    if (m_current.majortype == GUID_NULL) return E_UNEXPECTED;
    *mt = m_current;
    return S_OK;
}

HRESULT CV4l2CapturePin::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLSID_StreamFormatPage};
    return S_OK;
}

HRESULT CV4l2CapturePin::GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<std::int32_t>(m_caps.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CV4l2CapturePin::GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) {
    if (!mt || !caps) return E_POINTER;
    // An index past the end is answered with S_FALSE, not a failure code, so a caller can count up
    // until it stops getting S_OK.
    if (index < 0 || index >= static_cast<std::int32_t>(m_caps.size())) return S_FALSE;
    const V4l2Capability& cap = m_caps[static_cast<std::size_t>(index)];
    *mt = TypeOf(cap, cap.maxWidth, cap.maxHeight, 0);
    *caps = VIDEO_STREAM_CONFIG_CAPS{};
    caps->guid = FORMAT_VideoInfo;
    const SIZE largest{static_cast<std::int32_t>(cap.maxWidth), static_cast<std::int32_t>(cap.maxHeight)};
    // Equal input and cropping sizes state that no cropping is offered; only the output size
    // varies.
    caps->InputSize = caps->MinCroppingSize = caps->MaxCroppingSize = largest;
    caps->MinOutputSize = {static_cast<std::int32_t>(cap.minWidth), static_cast<std::int32_t>(cap.minHeight)};
    caps->MaxOutputSize = largest;
    // A discrete size has no steps; 0 tells the size list so.
    caps->OutputGranularityX = cap.minWidth == cap.maxWidth ? 0 : static_cast<std::int32_t>(cap.stepWidth);
    // Each axis is judged on its own: heights from 480 to 480 report 0, while 120 to 1080 in steps
    // of 8 report 8.
    caps->OutputGranularityY = cap.minHeight == cap.maxHeight ? 0 : static_cast<std::int32_t>(cap.stepHeight);
    caps->MinFrameInterval = cap.minInterval;
    caps->MaxFrameInterval = cap.maxInterval;
    return S_OK;
}

}  // namespace platform::capture::v4l2
