/*
 * Searches a filter's pins by direction, category, major type and connection state, and uses that
 * search to reach interfaces that live on a pin rather than on the filter. FindInterface calls
 * FindPin, which asks PinCategory for a pin's category through IKsPropertySet. The graph is stored
 * once and handed back on request; neither search uses it.
 */
#include "platform/media/CCaptureGraphBuilder2.h"

#include "platform/media/IKsPropertySet.h"

namespace platform {

GUID PinCategory(IPin* pin) {
    ComPtr<IKsPropertySet> props = QueryAs<IKsPropertySet>(pin);
    GUID category = GUID_NULL;
    std::uint32_t returned = 0;
    if (!props || props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                             &returned) != S_OK)
        return GUID_NULL;
    return category;
}

HRESULT CCaptureGraphBuilder2::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_ICaptureGraphBuilder2)
        return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCaptureGraphBuilder2::SetFiltergraph(IGraphBuilder* graph) {
    if (!graph) return E_POINTER;
    // The graph can be set only once; a second call is refused even with the same graph.
    if (m_graph) return E_UNEXPECTED;
    m_graph = graph;
    return S_OK;
}

HRESULT CCaptureGraphBuilder2::GetFiltergraph(IGraphBuilder** graph) {
    if (!graph) return E_POINTER;
    *graph = nullptr;
    if (!m_graph) return E_UNEXPECTED;
    return GetInterface(m_graph.get(), reinterpret_cast<void**>(graph));
}

HRESULT CCaptureGraphBuilder2::FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category,
                                       const GUID* majorType, bool unconnected, int index, IPin** pin) {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    ComPtr<IBaseFilter> filter = QueryAs<IBaseFilter>(source);
    if (!filter) return E_NOINTERFACE;
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    for (auto& p : pins) {
        PIN_DIRECTION d;
        if (FAILED(p->QueryDirection(&d)) || d != dir) continue;
        if (category && PinCategory(p.get()) != *category) continue;
        if (majorType) {
            std::vector<AM_MEDIA_TYPE> types;
            p->EnumMediaTypes(&types);
            bool any = false;
            // One listed type with the wanted major type is enough. The list is what the pin
            // offers, not the type it is connected with.
            for (auto& t : types) any = any || t.majortype == *majorType;
            if (!any) continue;
        }
        if (unconnected) {
            ComPtr<IPin> peer;
            // Only this code proves the pin free; success or any other error rules it out.
            if (p->ConnectedTo(peer.ReleaseAndGetAddressOf()) != VFW_E_NOT_CONNECTED) continue;
        }
        // index counts only pins that passed every test above: with index 1, the first match
        // lowers it to 0 and the second is returned.
        if (index-- == 0) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CCaptureGraphBuilder2::FindInterface(const GUID* category, const GUID* majorType, IBaseFilter* filter,
                                             const IID& iid, void** object) {
    if (!filter || !object) return E_POINTER;
    *object = nullptr;
    // The pin is asked first and the filter is the fallback. majorType matters only together with
    // a category.
    if (category) {
        ComPtr<IPin> pin;
        if (SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, category, majorType, false, 0, pin.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(pin->QueryInterface(iid, object)))
            return S_OK;
    }
    if (SUCCEEDED(filter->QueryInterface(iid, object))) return S_OK;
    return E_NOINTERFACE;
}

}  // namespace platform
