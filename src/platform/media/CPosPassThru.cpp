/*
 * Forwards position queries through the pin to whatever it is connected to at the moment of the
 * call, so nothing is cached between calls. get_CurrentPosition is built on GetCurrentPosition and
 * changes only the unit.
 */
#include "platform/media/CPosPassThru.h"

#include "platform/media/ComPtr.h"

namespace platform {

CPosPassThru::CPosPassThru(const char* name, IUnknown*, HRESULT* phr, IPin* pin) : CUnknown(name), m_pin(pin) {
    if (!pin && phr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // Both bases derive from IUnknown, so one of them has to stand for the object's identity each
    // time; here it is IMediaSeeking.
    if (iid == IID_IUnknown || iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPosPassThru::GetCurrentPosition(REFERENCE_TIME* position) {
    if (!position) return E_POINTER;
    ComPtr<IPin> upstream;
    if (FAILED(m_pin->ConnectedTo(upstream.ReleaseAndGetAddressOf()))) return VFW_E_NOT_CONNECTED;
    ComPtr<IMediaSeeking> seeking = upstream.As<IMediaSeeking>();
    // A connected pin without IMediaSeeking gives E_NOTIMPL, which callers can tell from
    // VFW_E_NOT_CONNECTED.
    if (!seeking) return E_NOTIMPL;
    return seeking->GetCurrentPosition(position);
}

HRESULT CPosPassThru::get_CurrentPosition(REFTIME* seconds) {
    if (!seconds) return E_POINTER;
    REFERENCE_TIME position = 0;
    const HRESULT hr = GetCurrentPosition(&position);
    // On failure the caller's value stays untouched. Otherwise a position of 2.5 times
    // kUnitsPerSecond becomes 2.5.
    if (FAILED(hr)) return hr;
    *seconds = static_cast<REFTIME>(position) / static_cast<REFTIME>(kUnitsPerSecond);
    return hr;
}

}  // namespace platform
