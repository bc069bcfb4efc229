/*
 * Splits one input stream by handing the same sample object to each connected output in turn.
 * Outputs can connect only after the input has, because they offer its media type and share its
 * allocator. Connecting the last free output adds a new one, and disconnecting one moves surplus
 * free outputs to a retired list. A retired pin stays in memory while references to it remain,
 * which is why each pin counts its own references besides those of the tee.
 */
#include "video/CTee.h"

#include <algorithm>
#include <cstdio>

using namespace platform;

CTeeInputPin::CTeeInputPin(CTee* tee, HRESULT* phr)
    : CBaseInputPin("Tee input pin", tee, &tee->m_lock, phr, CTee::kInputName), m_tee(tee) {}

HRESULT CTeeInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // Whatever the first connected output's peer takes; anything while none is connected.
    for (const auto& out : m_tee->m_outputs) {
        if (IPin* peer = out->GetConnected()) return peer->QueryAccept(mt) == S_OK ? S_OK : S_FALSE;
    }
    return S_OK;
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, S_FALSE included, ends the call before an output sees the sample.
    if (hr != S_OK) return hr;
    for (const auto& out : m_tee->m_outputs) {
        if (!out->IsConnected()) continue;
        const HRESULT delivered = out->Deliver(sample);
        // Only failure codes end the round; a success code such as S_FALSE from one output lets
        // the remaining ones still receive the sample, and the caller then gets S_OK.
        if (FAILED(delivered)) return delivered;
    }
    return S_OK;
}

HRESULT CTeeInputPin::EndOfStream() {
    for (const auto& out : m_tee->m_outputs)
        if (out->IsConnected()) out->DeliverEndOfStream();
    return S_OK;
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    for (const auto& out : m_tee->m_outputs)
        if (out->IsConnected()) out->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

CTeeOutputPin::CTeeOutputPin(CTee* tee, HRESULT* phr, const std::string& name, int number)
    : CBaseOutputPin("Tee output pin", tee, &tee->m_lock, phr, name), m_tee(tee), m_number(number) {}

ULONG CTeeOutputPin::AddRef() {
    ++m_held;
    return m_tee->AddRef();
}

ULONG CTeeOutputPin::Release() {
    CTee* const tee = m_tee;  // `this` may be gone after the next line
    // The pin's count drops before the tee's reference is given up, so the tee is still alive
    // while it deletes a retired pin.
    if (--m_held == 0) tee->RetiredPinReleased(this);
    return tee->Release();
}

HRESULT CTeeOutputPin::CheckConnect(IPin* pin) {
    if (!m_tee->m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (m_retired) return E_UNEXPECTED;  // no longer one of the tee's outputs
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTeeOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!m_tee->m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
    return *mt == m_tee->m_input->CurrentMediaType() ? S_OK : S_FALSE;
}

HRESULT CTeeOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!m_tee->m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position < 0) return E_INVALIDARG;
    // Exactly one type is on offer, the input's current one at position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_tee->m_input->CurrentMediaType();
    return S_OK;
}

HRESULT CTeeOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    IMemAllocator* shared = m_tee->m_input->Allocator();
    if (!shared) return VFW_E_NO_ALLOCATOR;
    // The true argument marks the buffers read-only: a peer writing into a sample would change
    // what the other outputs deliver.
    const HRESULT hr = input->NotifyAllocator(shared, true);
    if (FAILED(hr)) return hr;
    *allocator = shared;
    // The caller receives a reference of its own, apart from the one the input pin keeps.
    shared->AddRef();
    return S_OK;
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
    if (FAILED(hr)) return hr;
    // On a new tee, connecting Output1 leaves no free output, so Output2 is added. If another
    // output is still free, the list stays as it is.
    if (m_tee->UnconnectedOutputs() == 0) m_tee->AddOutputPin();
    return S_OK;
}

HRESULT CTeeOutputPin::BreakConnect() {
    // The allocator belongs to the input's connection: it is not ours to decommit.
    m_allocator.Reset();
    m_input.Reset();
    return S_OK;
}

HRESULT CTeeOutputPin::Disconnect() {
    const HRESULT hr = CBaseOutputPin::Disconnect();
    // Only S_OK means a connection really ended; other results leave the pin list alone.
    if (hr == S_OK) m_tee->RetireSurplusOutputs();
    return hr;
}

CTee::CTee(const char* name, IUnknown*, HRESULT* phr) : CBaseFilter(name ? name : "Tee", &m_lock, CLSID_Tee) {
    HRESULT hr = S_OK;
    m_input = std::make_unique<CTeeInputPin>(this, &hr);
    AddOutputPin();
    if (phr) *phr = hr;
}

// Members are destroyed in reverse order of declaration: the two output lists, the input, then
// m_lock. The pins were given a pointer to m_lock, so it must stay declared before them.
CTee::~CTee() = default;

void CTee::AddOutputPin() {
    SingleLock guard(m_lock);
    DropUnheldRetired();
    char name[32];
    const int number = m_nextOutputNumber++;
    std::snprintf(name, sizeof name, kOutputNameFormat, number);
    HRESULT hr = S_OK;
    m_outputs.push_back(std::make_unique<CTeeOutputPin>(this, &hr, name, number));
}

int CTee::UnconnectedOutputs() const {
    return static_cast<int>(std::count_if(m_outputs.begin(), m_outputs.end(), [](const auto& p) {
        return !p->IsConnected();
    }));
}

// Say Output1 and Output2 are connected, Output3 is free, and Output1 disconnects. Output1 is now
// the first free pin and stays, Output2 stays because it is connected, and Output3 is retired. The
// last listed number is 2, so the next new pin is Output3 again.
void CTee::RetireSurplusOutputs() {
    SingleLock guard(m_lock);
    // This must come before the loop: run afterwards, it could delete a pin retired in this very
    // call while its Disconnect is still executing.
    DropUnheldRetired();
    bool keptOne = false;
    for (auto it = m_outputs.begin(); it != m_outputs.end();) {
        if ((*it)->IsConnected() || !keptOne) {
            keptOne = keptOne || !(*it)->IsConnected();
            ++it;
            continue;
        }
        // Kept until the next change of the list even when nobody holds it:
        // the pin being disconnected may be one of these, still inside its call.
        (*it)->m_retired = true;
        m_retired.push_back(std::move(*it));
        // The slot is already empty after the move, so erasing it destroys no pin and keeps the
        // others in creation order.
        it = m_outputs.erase(it);
    }
    m_nextOutputNumber = m_outputs.empty() ? 1 : m_outputs.back()->m_number + 1;
}

void CTee::DropUnheldRetired() {
    m_retired.erase(
        std::remove_if(m_retired.begin(), m_retired.end(), [](const auto& p) { return p->m_held == 0; }),
        m_retired.end());
}

std::size_t CTee::RetiredPins() {
    SingleLock guard(m_lock);
    return m_retired.size();
}

void CTee::RetiredPinReleased(CTeeOutputPin* pin) {
    if (!pin->m_retired) return;  // a listed pin lives as long as the tee
    SingleLock guard(m_lock);
    // The count is read again under the lock, because a new reference may have been taken since it
    // reached zero.
    if (!pin->m_retired || pin->m_held != 0) return;
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(), [pin](const auto& p) { return p.get() == pin; }),
                    m_retired.end());
}

int CTee::GetPinCount() {
    SingleLock guard(m_lock);
    return 1 + static_cast<int>(m_outputs.size());
}

// Index 0 is the input and n maps to m_outputs[n - 1]; with two outputs, 0 to 2 are valid and 3
// gives null. Retired pins cannot be reached by index.
CBasePin* CTee::GetPin(int n) {
    SingleLock guard(m_lock);
    if (n == 0) return m_input.get();
    if (n < 1 || n > static_cast<int>(m_outputs.size())) return nullptr;
    return m_outputs[static_cast<std::size_t>(n - 1)].get();
}
