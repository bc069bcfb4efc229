#pragma once
#include <atomic>
#include <vector>

#include "platform/media/CUnknown.h"
#include "platform/media/IMediaSample.h"

namespace platform {

class CMemAllocator;

// One buffer of an allocator. The last Release hands it back to the pool
// instead of destroying it.
// Thread rule: one owner at a time (the thread that got it from the pool, or a filter it was passed to).
// Lock rule: none; the pool's lock guards the hand-back.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(CMemAllocator* allocator, std::int32_t size, std::int32_t align);
    // A sample over memory its maker owns and keeps alive while the sample is
    // out (a capture buffer lent for one Deliver call). Its last Release
    // returns it to nobody; the maker holds the first reference.
    CMediaSample(BYTE* lent, std::int32_t size);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    std::int32_t GetSize() override { return m_size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override { return m_sync ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(bool value) override;
    HRESULT IsPreroll() override { return m_preroll ? S_OK : S_FALSE; }
    HRESULT SetPreroll(bool value) override;
    std::int32_t GetActualDataLength() override { return m_actual; }
    HRESULT SetActualDataLength(std::int32_t length) override;
    HRESULT IsDiscontinuity() override { return m_discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(bool value) override;
    HRESULT GetMediaTime(std::int64_t* start, std::int64_t* end) override;
    HRESULT SetMediaTime(const std::int64_t* start, const std::int64_t* end) override;

    // Back to the state of a fresh buffer, before the pool hands it out.
    void ResetProperties();

private:
    friend class CMemAllocator;
    CMemAllocator* const m_allocator;
    std::atomic<ULONG> m_refs{0};
    std::vector<BYTE> m_memory;
    BYTE* m_data = nullptr;
    const std::int32_t m_size;
    std::int32_t m_actual;
    bool m_timeValid = false, m_stopValid = false, m_mediaTimeValid = false;
    REFERENCE_TIME m_start = 0, m_end = 0;
    std::int64_t m_mediaStart = 0, m_mediaEnd = 0;
    bool m_sync = false, m_preroll = false, m_discontinuity = false;
};

}  // namespace platform
