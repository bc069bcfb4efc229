#pragma once
#include <cstdint>

#include "platform/media/IMediaSample.h"

namespace platform {

struct ALLOCATOR_PROPERTIES {
    std::int32_t cBuffers = 0;
    std::int32_t cbBuffer = 0;
    std::int32_t cbAlign = 0;
    std::int32_t cbPrefix = 0;
};

// A pool of samples shared by the two ends of a connection.
class IMemAllocator : public IUnknown {
public:
    static constexpr GUID iid = IID_IMemAllocator;
    // Asks for buffers; `actual` tells what was granted, which may differ.
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    // Wakes every GetBuffer waiter; the memory goes when the last sample returns.
    virtual HRESULT Decommit() = 0;
    // Waits for a free sample; VFW_E_NOT_COMMITTED when not (or no longer) committed.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                              std::uint32_t flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

}  // namespace platform
