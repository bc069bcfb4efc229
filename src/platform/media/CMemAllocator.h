#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/CMediaSample.h"
#include "platform/media/ComPtr.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IMemAllocator.h"

namespace platform {

// A pool of equal buffers in ordinary memory. A sample that is out holds a
// reference to the pool, so the pool outlives every sample.
// Thread rule: any thread; GetBuffer blocks the caller until a buffer is free or the pool is decommitted.
// Lock rule: m_lock guards every field; it is never held while calling out.
class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    CMemAllocator() : CUnknown("CMemAllocator") {}
    ~CMemAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                      std::uint32_t flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

private:
    void FreeIfIdleLocked();

    std::mutex m_lock;
    std::condition_variable m_returned;
    ALLOCATOR_PROPERTIES m_props;  // guarded by m_lock
    bool m_propsSet = false;       // guarded by m_lock
    bool m_committed = false;      // guarded by m_lock
    std::vector<std::unique_ptr<CMediaSample>> m_samples;  // guarded by m_lock
    std::vector<CMediaSample*> m_free;                      // guarded by m_lock
    int m_outstanding = 0;                                  // guarded by m_lock
};

}  // namespace platform
