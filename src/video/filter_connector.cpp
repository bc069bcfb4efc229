/*
 * Builds a chain of filters inside a graph: Add puts a filter in, connects it to the one passed
 * before it, and then makes it the new upstream end. Which output pin is used and how the pins are
 * joined depends on the capture and direct flags at the time of the call.
 */
#include "video/filter_connector.h"

#include "platform/media/CCaptureGraphBuilder2.h"

using namespace platform;

bool filter_connector::InGraph(IBaseFilter* filter) {
    std::vector<ComPtr<IBaseFilter>> filters;
    m_graph->EnumFilters(&filters);
    for (auto& f : filters)
        if (f.get() == filter) return true;
    return false;
}

ComPtr<IPin> filter_connector::PreviousOutput() {
    std::vector<ComPtr<IPin>> pins;
    m_previous->EnumPins(&pins);
    for (auto& pin : pins) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        // In capture mode the pin is picked by its category alone, even if it is already
        // connected; otherwise the first output pin without a peer is taken.
        if (m_captureCategory) {
            if (PinCategory(pin.get()) == PIN_CATEGORY_CAPTURE) return pin;
        } else {
            ComPtr<IPin> peer;
            if (pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED) return pin;
        }
    }
    return {};
}

void filter_connector::Add(const filter_and_name& entry) {
    if (!m_graph) throw filter_connector_error(kNoGraphText);
    if (!entry.filter) throw filter_connector_error(kNoFilterText);
    if (!InGraph(entry.filter) && FAILED(m_graph->AddFilter(entry.filter, entry.name)))
        throw filter_connector_error(kCannotAddText);
    if (!m_previous) {
        m_previous = entry.filter;
        return;
    }
    ComPtr<IPin> input;
    std::vector<ComPtr<IPin>> pins;
    entry.filter->EnumPins(&pins);
    for (auto& pin : pins) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT) {
            input = pin;
            break;
        }
    }
    if (!input) throw filter_connector_error(kNoInputPinText);
    ComPtr<IPin> output = PreviousOutput();
    if (!output) throw filter_connector_error(kNoFreePinText);
    const HRESULT hr = m_direct ? m_graph->ConnectDirect(output.get(), input.get(), nullptr)
                                : m_graph->Connect(output.get(), input.get());
    if (FAILED(hr)) throw filter_connector_error(kCannotConnectText);
    // Reached only after a successful connection, so after a throw the earlier filter stays the
    // upstream end although the new one may already be in the graph.
    m_previous = entry.filter;
}
