/*
 * Circulates a fixed set of buffers between a free list and the callers. The order is
 * SetProperties, Commit, then GetBuffer; the last Release of a sample leads to ReleaseBuffer,
 * which puts it back. Decommit ends the waits at once, but the memory goes only when the last
 * buffer is home.
 */
#include "platform/media/CMemAllocator.h"

#include "platform/media/ComPtr.h"

namespace platform {

CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // The size may change only while the pool is decommitted and no buffer is out.
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    if (m_outstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
    if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0) return E_INVALIDARG;
    m_props = *request;
    if (m_props.cbAlign <= 0) m_props.cbAlign = 1;
    m_props.cbPrefix = 0;  // no producer here asks for a prefix
    m_propsSet = true;
    m_samples.clear();
    m_free.clear();
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_propsSet) return VFW_E_SIZENOTSET;
    if (m_committed) return S_OK;
    // Buffers still exist if Decommit came while some were out; a new Commit then uses them again
    // instead of building more.
    if (m_samples.empty()) {
        for (int i = 0; i < m_props.cBuffers; ++i) {
            m_samples.push_back(std::make_unique<CMediaSample>(this, m_props.cbBuffer, m_props.cbAlign));
            m_free.push_back(m_samples.back().get());
        }
    }
    m_committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_committed = false;
        FreeIfIdleLocked();
    }
    // Wakes every waiter, as each must now return VFW_E_NOT_COMMITTED.
    m_returned.notify_all();
    return S_OK;
}

void CMemAllocator::FreeIfIdleLocked() {
    if (!m_committed && m_outstanding == 0) {
        // The free list only borrows its pointers from m_samples, so it is emptied first.
        m_free.clear();
        m_samples.clear();
    }
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                 std::uint32_t) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    CMediaSample* got = nullptr;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // With cBuffers = 2 and both out, a third call sleeps here until one returns or the pool
        // is decommitted. Decommit wins even if a buffer is free.
        m_returned.wait(guard, [&] { return !m_committed || !m_free.empty(); });
        if (!m_committed) return VFW_E_NOT_COMMITTED;
        got = m_free.back();
        m_free.pop_back();
        ++m_outstanding;
    }
    NonDelegatingAddRef();  // dropped again when the sample comes back
    got->ResetProperties();
    // Without a start the sample keeps its cleared, unset times.
    if (start) got->SetTime(start, end);
    got->AddRef();
    *sample = got;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The cast is unchecked, so the sample must be one that this pool handed out.
        m_free.push_back(static_cast<CMediaSample*>(sample));
        --m_outstanding;
        FreeIfIdleLocked();
    }
    m_returned.notify_one();
    // May drop the last reference and destroy the pool, so it comes after the lock is released and
    // no member is touched afterwards.
    NonDelegatingRelease();
    return S_OK;
}

}  // namespace platform
