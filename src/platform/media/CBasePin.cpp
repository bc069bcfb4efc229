/*
 * Carries a pin through connecting and disconnecting. Connect picks candidate types through
 * AgreeMediaType and tries them in AttemptConnection, which runs CheckConnect, CheckMediaType,
 * SetMediaType, the peer's ReceiveConnection and CompleteConnect in that order; ReceiveConnection
 * runs the same hooks on the accepting side. Derived pins supply the hooks, and a failed attempt
 * is undone through BreakConnect so that the next candidate starts unconnected. m_connected and
 * m_mt are set and cleared together, and m_connected tells the other methods whether a connection
 * exists.
 */
#include "platform/media/CBasePin.h"

#include <cstring>

#include "platform/media/CBaseFilter.h"

namespace platform {

bool IsPartialMediaType(const AM_MEDIA_TYPE* mt) {
    // A null type counts as partial, so Connect without a type searches the lists of both pins.
    return !mt || mt->majortype == GUID_NULL || mt->subtype == GUID_NULL || mt->formattype == GUID_NULL;
}

bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* pattern) {
    if (!pattern) return true;
    if (pattern->majortype != GUID_NULL && pattern->majortype != mt.majortype) return false;
    if (pattern->subtype != GUID_NULL && pattern->subtype != mt.subtype) return false;
    if (pattern->formattype != GUID_NULL && pattern->formattype != mt.formattype) return false;
    return true;
}

// The filter and the lock are kept as plain pointers, so both must outlive the pin. The name is
// cut to at most kMaxPinName - 1 characters.
CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT*,
                   const std::string& name, PIN_DIRECTION dir)
    : m_filter(filter), m_lock(lock), m_name(name.substr(0, kMaxPinName - 1)), m_dir(dir),
      m_objectName(objectName ? objectName : "") {}

CBasePin::~CBasePin() = default;

ULONG CBasePin::AddRef() { return m_filter->AddRef(); }
ULONG CBasePin::Release() { return m_filter->Release(); }

HRESULT CBasePin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    // Offered only after SetCategory, so a pin without a category looks as if it had no property
    // set at all.
    if (iid == IID_IKsPropertySet && m_category) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

bool CBasePin::IsStopped() const { return m_filter->State() == State_Stopped; }

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
    if (!receivePin) return E_POINTER;
    SingleLock guard(*m_lock);
    if (m_connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receivePin, mt);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
    // A complete type gets a single attempt and its result is final; the lists below are not
    // consulted.
    if (!IsPartialMediaType(mt)) return AttemptConnection(receivePin, *mt);
    // The receiving pin's preferences first, then this pin's own.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    std::vector<AM_MEDIA_TYPE> theirs;
    receivePin->EnumMediaTypes(&theirs);
    std::vector<AM_MEDIA_TYPE> ours;
    EnumMediaTypes(&ours);
    for (auto* list : {&theirs, &ours}) {
        for (const AM_MEDIA_TYPE& candidate : *list) {
            // With a pattern that names only the video major type, each listed video type passes
            // whatever its subtype, and an audio type is skipped.
            if (!MatchesPartialType(candidate, mt)) continue;
            const HRESULT hr = AttemptConnection(receivePin, candidate);
            if (SUCCEEDED(hr)) return hr;
            // The caller sees the error of the last attempt; VFW_E_NO_ACCEPTABLE_TYPES is returned
            // when no candidate matched the pattern.
            last = hr;
        }
    }
    return last;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // An override of CheckConnect may already hold something, as CBaseOutputPin does with
        // m_input, so BreakConnect runs although m_connected was not set yet.
        BreakConnect();
        return hr;
    }
    // Only S_OK accepts the type; S_FALSE is a success code but counts as a refusal here.
    if (CheckMediaType(&mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Recorded before the hooks below run, so that overrides of SetMediaType and CompleteConnect
    // can already read the peer and the type. Any failure from here on clears both.
    m_connected = receivePin;
    m_mt = mt;
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, &mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer has already accepted the connection at this point, so it must be told to
            // let go as well.
            receivePin->Disconnect();
        }
    }
    ClearConnection();
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

void CBasePin::ClearConnection() {
    m_connected.Reset();
    m_mt = AM_MEDIA_TYPE{};
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (!connector || !mt) return E_POINTER;
    SingleLock guard(*m_lock);
    if (m_connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_connected = connector;
    m_mt = *mt;
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        ClearConnection();
        BreakConnect();
    }
    return hr;
}

HRESULT CBasePin::Disconnect() {
    SingleLock guard(*m_lock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_connected) return S_FALSE;
    // Runs while m_connected is still set, and a failure leaves the pin connected. Nothing here
    // calls the peer, which needs a Disconnect of its own.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    ClearConnection();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    SingleLock guard(*m_lock);
    *pin = nullptr;
    if (!m_connected) return VFW_E_NOT_CONNECTED;
    return GetInterface(m_connected.get(), reinterpret_cast<void**>(pin));
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    SingleLock guard(*m_lock);
    if (!m_connected) {
        *mt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    *mt = m_mt;
    return S_OK;
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = m_filter;
    // This reference belongs to the caller, who must release pFilter when done with it.
    m_filter->AddRef();
    info->dir = m_dir;
    info->achName = m_name;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(std::string* id) {
    if (!id) return E_POINTER;
    *id = m_name;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // Every answer but S_OK, failure codes included, becomes S_FALSE.
    return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) {
    if (!types) return E_POINTER;
    types->clear();
    // Positions count up from 0 until GetMediaType returns something other than S_OK, so an
    // override must end its list that way or the loop never stops. The base GetMediaType ends it
    // at position 0, which gives an empty list.
    for (int i = 0;; ++i) {
        AM_MEDIA_TYPE mt;
        if (GetMediaType(i, &mt) != S_OK) break;
        types->push_back(std::move(mt));
    }
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_segmentStart = start;
    m_segmentStop = stop;
    m_segmentRate = rate;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT CBasePin::SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION theirs;
    const HRESULT hr = pin->QueryDirection(&theirs);
    if (FAILED(hr)) return hr;
    // Two pins can connect only when one is an input and the other an output.
    return theirs == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::Get(const GUID& set, std::uint32_t id, void*, std::uint32_t, void* data,
                      std::uint32_t dataLength, std::uint32_t* returned) {
    constexpr HRESULT E_PROP_SET_UNSUPPORTED = 0x80070492u;
    constexpr HRESULT E_PROP_ID_UNSUPPORTED = 0x80070490u;
    if (set != AMPROPSETID_Pin || !m_category) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    // A larger buffer is accepted, but exactly sizeof(GUID) bytes are written; returned may be
    // null.
    if (dataLength < sizeof(GUID)) return E_INVALIDARG;
    std::memcpy(data, &*m_category, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

}  // namespace platform
