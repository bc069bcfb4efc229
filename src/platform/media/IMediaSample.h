#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"
#include "platform/media/VideoHeaders.h"

namespace platform {

using BYTE = std::uint8_t;

// One buffer of media data with its times and flags.
class IMediaSample : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaSample;
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual std::int32_t GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with only the start,
    // VFW_E_SAMPLE_TIME_NOT_SET without either.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // A null start clears both times; a null end keeps only the start.
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
    virtual HRESULT SetSyncPoint(bool value) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(bool value) = 0;
    virtual std::int32_t GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(std::int32_t length) = 0;  // VFW_E_BUFFER_OVERFLOW past the size
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(bool value) = 0;
    // As the times, without a "start only" case: VFW_E_MEDIA_TIME_NOT_SET.
    virtual HRESULT GetMediaTime(std::int64_t* start, std::int64_t* end) = 0;
    virtual HRESULT SetMediaTime(const std::int64_t* start, const std::int64_t* end) = 0;
};

}  // namespace platform
