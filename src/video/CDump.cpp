#include "video/CDump.h"

#include <new>

using namespace platform;

CDumpFilter::CDumpFilter(CDump* dump, CriticalSection* lock, HRESULT*)
    : CBaseFilter("CDumpFilter", lock, CLSID_Dump), m_dump(dump) {}

// The owner picks the object that answers, so asking the filter for IID_IMediaSeeking yields the
// pass-through rather than the filter itself.
HRESULT CDumpFilter::QueryInterface(const IID& iid, void** object) { return m_dump->NonDelegatingQueryInterface(iid, object); }
ULONG CDumpFilter::AddRef() { return m_dump->NonDelegatingAddRef(); }
ULONG CDumpFilter::Release() { return m_dump->NonDelegatingRelease(); }

CBasePin* CDumpFilter::GetPin(int n) { return n == 0 ? m_dump->m_pin.get() : nullptr; }

HRESULT CDumpFilter::Stop() {
    SingleLock guard(*m_lock);
    return CBaseFilter::Stop();
}

HRESULT CDumpFilter::Pause() {
    SingleLock guard(*m_lock);
    return CBaseFilter::Pause();
}

HRESULT CDumpFilter::Run(REFERENCE_TIME start) {
    SingleLock guard(*m_lock);
    return CBaseFilter::Run(start);
}

CDumpInputPin::CDumpInputPin(CDump* dump, CBaseFilter* filter, CriticalSection* lock, CriticalSection* receiveLock,
                             HRESULT* phr)
    : CRenderedInputPin("CDumpInputPin", filter, lock, phr, "Input"), m_dump(dump), m_receiveLock(receiveLock) {}

HRESULT CDumpInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (IsYuy2Video(*mt)) return S_OK;
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24) return S_FALSE;
    const VIDEOINFOHEADER* vih = mt->formattype == FORMAT_VideoInfo ? mt->VideoInfo() : nullptr;
    return vih && vih->bmiHeader.biBitCount == 24 ? S_OK : S_FALSE;
}

HRESULT CDumpInputPin::BreakConnect() { return CRenderedInputPin::BreakConnect(); }

HRESULT CDumpInputPin::Receive(IMediaSample* sample) {
    SingleLock guard(*m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE from the base class stops here too, so a sample it turned away is not counted.
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    ++m_dump->m_received;
    return S_OK;
}

HRESULT CDumpInputPin::EndOfStream() {
    SingleLock guard(*m_lock);
    return CRenderedInputPin::EndOfStream();
}

HRESULT CDumpInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    SingleLock guard(*m_receiveLock);
    // The receive lock keeps this reset from overlapping a Receive in progress.
    m_lastSampleTime = 0;
    return S_OK;
}

// Each allocation yields null on failure instead of throwing. A missing lock means neither filter
// nor pin is built, and the check after the block turns any such gap into E_OUTOFMEMORY, replacing
// whatever hr held.
CDump::CDump(IUnknown*, HRESULT* phr) : CUnknown("CDump") {
    m_lock.reset(new (std::nothrow) CriticalSection());
    m_receiveLock.reset(new (std::nothrow) CriticalSection());
    HRESULT hr = S_OK;
    if (m_lock && m_receiveLock) {
        m_filter.reset(new (std::nothrow) CDumpFilter(this, m_lock.get(), &hr));
        if (m_filter) m_pin.reset(new (std::nothrow) CDumpInputPin(this, m_filter.get(), m_lock.get(), m_receiveLock.get(), &hr));
    }
    if (!m_filter || !m_pin) hr = E_OUTOFMEMORY;
    if (phr) *phr = hr;
}

// The pin and filter hold raw pointers to the locks, so the locks go last.
CDump::~CDump() {
    m_pin.reset();
    m_filter.reset();
    m_position.Reset();
    m_receiveLock.reset();
    m_lock.reset();
}

HRESULT CDump::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    SingleLock guard(*m_lock);
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter)
        return GetInterface(static_cast<IBaseFilter*>(m_filter.get()), object);
    if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
        // Creation happens under m_lock, so two simultaneous first requests cannot build two
        // pass-throughs. m_position is set only after construction succeeded, which lets a later
        // request try again after a failure.
        if (!m_position) {
            HRESULT hr = S_OK;
            CPosPassThru* position = new (std::nothrow) CPosPassThru("Dump pass-through", nullptr, &hr, m_pin.get());
            if (!position) return E_OUTOFMEMORY;
            ComPtr<CPosPassThru> keep(position);
            if (FAILED(hr)) return hr;  // `keep` destroys it: nothing is kept
            m_position = keep;
        }
        return m_position->NonDelegatingQueryInterface(iid, object);
    }
    if (iid == IID_IUnknown) return GetInterface(static_cast<IUnknown*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}
