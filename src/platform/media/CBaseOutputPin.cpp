/*
 * Gives an output pin its data path: connecting finds the peer's sample interface and settles on
 * one allocator, and streaming takes buffers from that allocator and hands them to the peer.
 * CheckConnect stores m_input, which CompleteConnect needs to fill m_allocator, so they must run
 * in that order. Active and Inactive commit and decommit the allocator around streaming. Samples
 * travel through m_input, while end-of-stream and new-segment calls go to m_connected.
 */
#include "platform/media/CBaseOutputPin.h"

#include "platform/media/CMemAllocator.h"

namespace platform {

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
                               const std::string& name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    const HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // m_input is taken before a media type is agreed, so an attempt that fails later must end in
    // BreakConnect, which drops it again.
    m_input = QueryAs<IMemInputPin>(pin);
    return m_input ? S_OK : E_NOINTERFACE;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    ComPtr<IMemAllocator> allocator;
    const HRESULT hr = DecideAllocator(m_input.get(), allocator.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    m_allocator = allocator;
    return S_OK;
}

// On success the caller owns the reference that Detach hands over; on failure *allocator is not
// written.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    if (!input) return E_POINTER;
    ALLOCATOR_PROPERTIES request;
    input->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = input->GetAllocator(candidate.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && candidate) {
        hr = DecideBufferSize(candidate.get(), &request);
        if (SUCCEEDED(hr)) {
            hr = input->NotifyAllocator(candidate.get(), false);
            if (SUCCEEDED(hr)) {
                *allocator = candidate.Detach();
                return S_OK;
            }
        }
    }
    // Reached when the peer offers no allocator, or when sizing it or announcing it to the peer
    // failed.
    candidate = new CMemAllocator();
    hr = DecideBufferSize(candidate.get(), &request);
    if (FAILED(hr)) return hr;
    hr = input->NotifyAllocator(candidate.get(), false);
    if (FAILED(hr)) return hr;
    *allocator = candidate.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_allocator) m_allocator->Decommit();
    m_allocator.Reset();
    m_input.Reset();
    return S_OK;
}

HRESULT CBaseOutputPin::Active() { return m_allocator ? m_allocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return m_allocator ? m_allocator->Decommit() : S_OK; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          std::uint32_t flags) {
    if (!m_allocator) return VFW_E_NO_ALLOCATOR;
    return m_allocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_input) return VFW_E_NOT_CONNECTED;
    return m_input->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_connected) return VFW_E_NOT_CONNECTED;
    return m_connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_connected) return VFW_E_NOT_CONNECTED;
    return m_connected->NewSegment(start, stop, rate);
}

}  // namespace platform
