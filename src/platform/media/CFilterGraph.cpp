/*
 * Holds the member filters, connects their pins and moves them together between stopped, paused
 * and running. Filters are added and joined while the graph is stopped; Connect builds on
 * AddFilter, ConnectDirect and RemoveFilter to put one converter between pins that do not fit.
 * These helpers take m_lock again while Connect holds it, so the lock must allow re-entry by its
 * own thread. Run, Pause and Stop share ChangeState, which gets its order from a walk along the
 * connected output pins. Event calls go straight to m_events.
 */
#include "platform/media/CFilterGraph.h"

#include <algorithm>
#include <functional>
#include <set>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/ConverterTable.h"

namespace platform {
namespace {

// QueryPinInfo hands out a reference with pFilter; Adopt takes that one over, so it is dropped
// exactly once. The result is empty when the query fails or the pin names no filter.
ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return {};
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

// Takes the first match in the filter's own pin order, connected or not. A pin that cannot tell
// its direction is passed over.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    for (auto& pin : pins) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted) return pin;
    }
    return {};
}

}  // namespace

CFilterGraph::CFilterGraph(WindowPoster poster) : CUnknown("CFilterGraph"), m_events(std::move(poster)) {}

CFilterGraph::~CFilterGraph() {
    // Stopped before the pins are broken, so connections are not pulled from under filters that
    // are still running.
    Stop();
    // Break every connection first, so no filter keeps another alive.
    for (auto& m : m_filters) {
        std::vector<ComPtr<IPin>> pins;
        m.filter->EnumPins(&pins);
        for (auto& pin : pins) pin->Disconnect();
    }
    // Someone else may still hold a filter, so each one is told that it has left before the graph
    // is gone.
    for (auto& m : m_filters) m.filter->JoinFilterGraph(nullptr, "");
    m_filters.clear();
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // IUnknown is answered through the IGraphBuilder base each time, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
        return GetInterface(static_cast<IGraphBuilder*>(this), object);
    if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
    if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEventEx*>(this), object);
    if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Caller holds m_lock. The name is first cut to 8 characters below the limit, which leaves room
// for a space and a number. If "Tee" and "Tee 1" are taken, a further "Tee" becomes "Tee 2".
std::string CFilterGraph::UniqueName(const std::string& wanted) {
    const std::string base = wanted.substr(0, kMaxFilterName - 8);
    auto taken = [&](const std::string& n) {
        return std::any_of(m_filters.begin(), m_filters.end(), [&](const Member& m) { return m.name == n; });
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        const std::string candidate = base + " " + std::to_string(i);
        if (!taken(candidate)) return candidate;
    }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const std::string& name) {
    if (!filter) return E_POINTER;
    SingleLock guard(m_lock);
    for (auto& m : m_filters)
        if (m.filter.get() == filter) return E_INVALIDARG;  // already a member
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    const std::string unique = UniqueName(name);
    // The filter joins before it enters the list, so a refusal leaves the membership as it was.
    const HRESULT hr = filter->JoinFilterGraph(this, unique);
    if (FAILED(hr)) return hr;
    m_filters.push_back({ComPtr<IBaseFilter>(filter), unique});
    // A name that had to change is a success with a remark, as the caller may want to know.
    return unique == name ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    SingleLock guard(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Member& m) { return m.filter.get() == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // Removal is allowed in any graph state, so the filter is stopped here before its pins are
    // broken.
    filter->Stop();
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    for (auto& pin : pins) {
        ComPtr<IPin> peer;
        // Disconnect clears one end only, so both ends are called. The peer is fetched first,
        // while the pin still knows it.
        if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    filter->JoinFilterGraph(nullptr, "");
    // Drops the graph's own reference, which may be the last one, so the filter must not be used
    // after this.
    m_filters.erase(it);
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) {
    if (!filters) return E_POINTER;
    SingleLock guard(m_lock);
    filters->clear();
    for (auto& m : m_filters) filters->push_back(m.filter);
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(const std::string& name, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    SingleLock guard(m_lock);
    *filter = nullptr;
    // Stored names are unique, so the first match is the only one. A filter that was renamed on
    // adding is found only under its new name.
    for (auto& m : m_filters)
        if (m.name == name) return GetInterface(m.filter.get(), reinterpret_cast<void**>(filter));
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
    if (!out || !in) return E_POINTER;
    SingleLock guard(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION outDir, inDir;
    if (FAILED(out->QueryDirection(&outDir)) || FAILED(in->QueryDirection(&inDir))) return E_FAIL;
    if (outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    // The output pin leads the negotiation. A null mt leaves the choice of media type to the two
    // pins.
    return out->Connect(in, mt);
}

// Breaks this end only; the caller has to disconnect the other pin as well.
HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    SingleLock guard(m_lock);
    // This first result is kept for the trace line only. If nothing works, the caller gets
    // VFW_E_CANNOT_CONNECT whatever the direct attempt returned, even when the cause was a graph
    // that is not stopped.
    HRESULT hr = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(hr)) return hr;
    // Table order is the priority: the first converter that fits both sides stays in the graph.
    // Chains of two converters are not tried.
    for (const ConverterEntry& entry : ConverterTable()) {
        ComPtr<IBaseFilter> converter(entry.create());
        // A changed name counts as success, so a second converter of the same kind can join. After
        // a failure there is nothing to undo.
        if (FAILED(AddFilter(converter.get(), entry.name))) continue;
        ComPtr<IPin> convIn = FirstPin(converter.get(), PINDIR_INPUT);
        ComPtr<IPin> convOut = FirstPin(converter.get(), PINDIR_OUTPUT);
        // The input side goes first, since what a converter can offer on its output usually
        // depends on the type it receives.
        if (convIn && convOut && SUCCEEDED(ConnectDirect(out, convIn.get(), nullptr))) {
            if (SUCCEEDED(ConnectDirect(convOut.get(), in, nullptr))) return S_OK;
        }
        RemoveFilter(converter.get());  // breaks whatever was connected on the way
    }
    DebugTracef("graph: nothing connects these pins (direct result 0x%08X)\n", hr);
    return VFW_E_CANNOT_CONNECT;
}

// Depth-first walk that lists a filter after everything it feeds: source to converter to renderer
// gives renderer, converter, source. The pointers carry no references, so the caller holds m_lock
// while using them.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> seen;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        // A filter reached by two branches is listed once, and a loop of connections cannot
        // recurse forever.
        if (!seen.insert(f).second) return;
        std::vector<ComPtr<IPin>> pins;
        f->EnumPins(&pins);
        for (auto& pin : pins) {
            PIN_DIRECTION dir;
            ComPtr<IPin> peer;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
            if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) continue;
            ComPtr<IBaseFilter> next = FilterOf(peer.get());
            if (next) visit(next.get());
        }
        order.push_back(f);
    };
    for (auto& m : m_filters) visit(m.filter.get());
    return order;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE target) {
    SingleLock guard(m_lock);
    std::vector<IBaseFilter*> order = DownstreamFirst();
    // Stopping needs the producers first, so the same list is turned round: source, converter,
    // renderer.
    if (target == State_Stopped) std::reverse(order.begin(), order.end());
    HRESULT result = S_OK;
    for (IBaseFilter* f : order) {
        const HRESULT hr = target == State_Stopped ? f->Stop() : target == State_Paused ? f->Pause() : f->Run(0);
        if (FAILED(hr)) {
            DebugTracef("graph: a filter refused state %d (0x%08X)\n", static_cast<int>(target), hr);
            if (target != State_Stopped) {
                // A failed start is rolled back by stopping the whole list, including filters that
                // were never reached. The list is still downstream first here, so walking it
                // backwards stops the sources first.
                for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Stop();
                m_state = State_Stopped;
                return hr;
            }
            // A failed stop does not end the loop: the remaining filters are still stopped, the
            // state becomes stopped and the last failure is returned.
            result = hr;
        }
    }
    m_state = target;
    return result;
}

HRESULT CFilterGraph::Run() { return ChangeState(State_Running); }
HRESULT CFilterGraph::Pause() { return ChangeState(State_Paused); }
HRESULT CFilterGraph::Stop() { return ChangeState(State_Stopped); }

// The timeout plays no part; m_lock already makes the call wait for a change in progress.
HRESULT CFilterGraph::GetState(std::int32_t, OAFilterState* state) {
    if (!state) return E_POINTER;
    SingleLock guard(m_lock);
    *state = static_cast<OAFilterState>(m_state);
    return S_OK;  // every change here completes before the call that made it returns
}

HRESULT CFilterGraph::GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs) {
    return m_events.GetEvent(code, param1, param2, timeoutMs);
}

HRESULT CFilterGraph::FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2) {
    return CMediaEventQueue::FreeEventParams(code, param1, param2);
}

HRESULT CFilterGraph::SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) {
    return m_events.SetNotifyWindow(window, message, instance);
}

// Takes no m_lock, because ChangeState holds it while filters stop. A filter that waits there for
// its streaming thread would hang if that thread needed the lock to raise an event.
HRESULT CFilterGraph::Notify(std::int32_t code, LONG_PTR param1, LONG_PTR param2) {
    return m_events.Notify(code, param1, param2);
}

}  // namespace platform
