#include "platform/media/CMediaSample.h"

#include <cstdint>

#include "platform/media/CMemAllocator.h"
#include "platform/media/ComPtr.h"

namespace platform {

CMediaSample::CMediaSample(CMemAllocator* allocator, std::int32_t size, std::int32_t align)
    : m_allocator(allocator), m_size(size), m_actual(size) {
    const std::int32_t a = align > 0 ? align : 1;
    m_memory.resize(static_cast<std::size_t>(size) + static_cast<std::size_t>(a));
    auto address = reinterpret_cast<std::uintptr_t>(m_memory.data());
    // Bytes to the next multiple of a: for address 1000 and a = 16 the remainder is 8, so pad is 8
    // and the data starts at 1008. The outer remainder turns 16 into 0 when the address is already
    // aligned. Since pad is below a, the extra a bytes allocated always cover it.
    const auto pad = (static_cast<std::uintptr_t>(a) - address % static_cast<std::uintptr_t>(a)) %
                     static_cast<std::uintptr_t>(a);
    m_data = m_memory.data() + pad;
}

CMediaSample::CMediaSample(BYTE* lent, std::int32_t size)
    : m_allocator(nullptr), m_data(lent), m_size(size), m_actual(size) {}

HRESULT CMediaSample::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaSample) return GetInterface(static_cast<IMediaSample*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::Release() {
    const ULONG left = --m_refs;
    if (left == 0 && m_allocator) m_allocator->ReleaseBuffer(this);  // may destroy the pool and this sample
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = m_data;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    // With no end set, the caller gets a span of one unit and a success code that tells it so.
    if (!m_stopValid) {
        *end = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = m_end;
    return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) {
    // A null start clears both times, and an end given without a start is ignored.
    m_timeValid = start != nullptr;
    m_stopValid = start != nullptr && end != nullptr;
    m_start = start ? *start : 0;
    m_end = end && start ? *end : 0;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(bool value) {
    m_sync = value;
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(bool value) {
    m_preroll = value;
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(bool value) {
    m_discontinuity = value;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(std::int32_t length) {
    // Zero and the full size are both allowed. A refused length leaves the old one in place.
    if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(std::int64_t* start, std::int64_t* end) {
    if (!start || !end) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *end = m_mediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const std::int64_t* start, const std::int64_t* end) {
    if (!start) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is refused, and the earlier media time stays.
    if (!end) return E_POINTER;
    m_mediaTimeValid = true;
    m_mediaStart = *start;
    m_mediaEnd = *end;
    return S_OK;
}

void CMediaSample::ResetProperties() {
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    // The length goes back to the whole buffer; the bytes themselves are not cleared.
    m_actual = m_size;
}

}  // namespace platform
