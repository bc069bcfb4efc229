/*
 * Public fields stand in for a real buffer and its properties: a test scripts the result codes
 * before the call and reads back what the filter set afterwards. The stored flag results and the
 * booleans written by the setters are separate, so SetSyncPoint does not change what IsSyncPoint
 * answers. The time values are shared by getter and setter, but the result code returned with them
 * stays as the test left it.
 */
#pragma once
// A media sample whose answers a test sets, to drive a filter's error paths.
#include <vector>

#include "platform/media/IMediaSample.h"

namespace test {

class FakeSample : public platform::IMediaSample {
public:
    explicit FakeSample(std::size_t size, std::uint8_t fill = 0) : bytes(size, fill) {}

    std::vector<std::uint8_t> bytes;
    platform::HRESULT timeResult = platform::VFW_E_SAMPLE_TIME_NOT_SET;
    platform::REFERENCE_TIME start = 0, end = 0;
    platform::HRESULT mediaTimeResult = platform::VFW_E_MEDIA_TIME_NOT_SET;
    std::int64_t mediaStart = 0, mediaEnd = 0;
    // S_FALSE is a successful "no", not an error, so a fresh sample answers all three queries
    // normally.
    platform::HRESULT syncResult = platform::S_FALSE, prerollResult = platform::S_FALSE,
                      discontinuityResult = platform::S_FALSE;
    bool sync = false, preroll = false, discontinuity = false;
    bool timeSet = false, mediaTimeSet = false;
    std::int32_t actual = 0;

    platform::HRESULT QueryInterface(const platform::IID&, void**) override { return platform::E_NOINTERFACE; }
    // Counting is inert and nothing deletes the object, so it can live on the stack but must
    // outlive its users.
    platform::ULONG AddRef() override { return 1; }
    platform::ULONG Release() override { return 1; }
    // Points into the vector, so resizing bytes invalidates a pointer already handed out.
    platform::HRESULT GetPointer(platform::BYTE** p) override {
        *p = bytes.data();
        return platform::S_OK;
    }
    std::int32_t GetSize() override { return static_cast<std::int32_t>(bytes.size()); }
    // Fills both outputs even when timeResult is a failure.
    platform::HRESULT GetTime(platform::REFERENCE_TIME* s, platform::REFERENCE_TIME* e) override {
        *s = start;
        *e = end;
        return timeResult;
    }
    // A null pointer is stored as 0; timeSet tells that apart from no call.
    platform::HRESULT SetTime(const platform::REFERENCE_TIME* s, const platform::REFERENCE_TIME* e) override {
        timeSet = true;
        start = s ? *s : 0;
        end = e ? *e : 0;
        return platform::S_OK;
    }
    platform::HRESULT IsSyncPoint() override { return syncResult; }
    platform::HRESULT SetSyncPoint(bool v) override { return sync = v, platform::S_OK; }
    platform::HRESULT IsPreroll() override { return prerollResult; }
    platform::HRESULT SetPreroll(bool v) override { return preroll = v, platform::S_OK; }
    std::int32_t GetActualDataLength() override { return actual; }
    platform::HRESULT SetActualDataLength(std::int32_t l) override { return actual = l, platform::S_OK; }
    platform::HRESULT IsDiscontinuity() override { return discontinuityResult; }
    platform::HRESULT SetDiscontinuity(bool v) override { return discontinuity = v, platform::S_OK; }
    platform::HRESULT GetMediaTime(std::int64_t* s, std::int64_t* e) override {
        *s = mediaStart;
        *e = mediaEnd;
        return mediaTimeResult;
    }
    platform::HRESULT SetMediaTime(const std::int64_t* s, const std::int64_t* e) override {
        mediaTimeSet = true;
        mediaStart = s ? *s : 0;
        mediaEnd = e ? *e : 0;
        return platform::S_OK;
    }
};

}  // namespace test
