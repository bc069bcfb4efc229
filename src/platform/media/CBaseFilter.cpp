/*
 * Implements the filter side of a graph: state changes, pin lookup and membership. A derived class
 * supplies the pins and the lock; state changes take that lock and pass activation on to the
 * connected pins. Joining a graph stores unowned pointers to it and to its event sink, through
 * which NotifyEvent later reports.
 */
#include "platform/media/CBaseFilter.h"

#include "platform/media/CBasePin.h"

namespace platform {

CBaseFilter::CBaseFilter(const char* name, CriticalSection* lock, const CLSID& clsid)
    : CUnknown(name), m_lock(lock), m_clsid(clsid) {}

HRESULT CBaseFilter::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // All four interfaces are answered with the same IBaseFilter pointer, so a query for IUnknown
    // gives one stable identity.
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    SingleLock guard(*m_lock);
    HRESULT result = S_OK;
    if (m_state != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                // Keeps the first failure but goes on, so that one failing pin does not leave the
                // others active. The filter counts as stopped afterwards in either case.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    SingleLock guard(*m_lock);
    // Pins are activated only on the way out of Stopped; going from Running to Paused changes
    // nothing but the state.
    if (m_state == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    SingleLock guard(*m_lock);
    if (m_state == State_Stopped) {
        // A stopped filter passes through Pause to activate its pins. Pause takes the same lock
        // again, which works because CriticalSection is re-entrant.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_start = start;
    m_state = State_Running;
    return S_OK;
}

// The timeout is ignored because a state change is complete when its call returns. The state is
// atomic, so no lock is needed.
HRESULT CBaseFilter::GetState(std::uint32_t, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = m_state;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(std::vector<ComPtr<IPin>>* pins) {
    if (!pins) return E_POINTER;
    SingleLock guard(*m_lock);
    pins->clear();
    for (int i = 0; i < GetPinCount(); ++i)
        if (CBasePin* pin = GetPin(i)) pins->emplace_back(static_cast<IPin*>(pin));
    return S_OK;
}

HRESULT CBaseFilter::FindPin(const std::string& id, IPin** pin) {
    if (!pin) return E_POINTER;
    SingleLock guard(*m_lock);
    *pin = nullptr;
    // The id is the pin's name, and the first match wins. The output was cleared beforehand, so it
    // is null when nothing matches.
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == id) return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    SingleLock guard(*m_lock);
    info->achName = m_name;
    info->pGraph = m_graph;
    // The caller receives its own reference to the graph and must release it.
    if (m_graph) m_graph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const std::string& name) {
    SingleLock guard(*m_lock);
    m_graph = graph;
    // Cleared first, so a streaming thread that reports during the change gets E_NOTIMPL rather
    // than the previous graph's sink.
    m_sink.store(nullptr);
    if (graph) {
        // Kept without a reference: the graph outlives its membership.
        ComPtr<IMediaEventSink> sink = QueryAs<IMediaEventSink>(graph);
        m_sink.store(sink.get());
        // Leaves room for a terminating zero within kMaxFilterName.
        m_name = name.substr(0, kMaxFilterName - 1);
    } else {
        m_name.clear();
    }
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(std::int32_t code, LONG_PTR param1, LONG_PTR param2) {
    // Loaded once, so the pointer tested is the pointer called even if the filter leaves the graph
    // in between. Taking no lock keeps streaming threads from waiting on a state change.
    IMediaEventSink* sink = m_sink.load();
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

}  // namespace platform
