/*
 * Adds sample transport to a pin: it agrees on an allocator while connecting, then gates incoming
 * samples by filter state and flushing. The allocator lives from GetAllocator or NotifyAllocator
 * until BreakConnect. The flush flag is atomic, because the streaming thread tests it without the
 * filter lock.
 */
#include "platform/media/CBaseInputPin.h"

#include "platform/media/CMemAllocator.h"

namespace platform {

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
                             const std::string& name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_INPUT) {}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    SingleLock guard(*m_lock);
    // Created on first request and then kept, so repeated calls offer the same allocator until
    // NotifyAllocator replaces it.
    if (!m_allocator) m_allocator = new CMemAllocator();
    return GetInterface(m_allocator.get(), reinterpret_cast<void**>(allocator));
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
    if (!allocator) return E_POINTER;
    SingleLock guard(*m_lock);
    m_allocator = allocator;
    m_readOnly = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    // S_FALSE is a success code, so a derived Receive must compare with S_OK; SUCCEEDED would let
    // samples through during a flush.
    if (m_flushing) return S_FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    return CheckStreaming();
}

HRESULT CBaseInputPin::BreakConnect() {
    m_allocator.Reset();
    m_readOnly = false;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Only decommitted, not released: the connection survives a stop, and the allocator with it.
    if (m_allocator) m_allocator->Decommit();
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
    m_flushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    m_flushing = false;
    return S_OK;
}

}  // namespace platform
