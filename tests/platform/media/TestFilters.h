/*
 * A test builds the filter with the media types it wants offered, connects the pin and then pushes
 * byte blocks one at a time. The connected type sets the size of the single buffer, so the
 * connection has to come before the first push. Each push takes a buffer from the allocator, fills
 * it and hands it downstream on the calling thread.
 */
#pragma once
// Small filters for testing pieces of the media layer: a source that pushes
// the bytes a test gives it, in the media type the test chose.
#include <cstring>
#include <vector>

#include "platform/media/CBaseFilter.h"
#include "platform/media/CBaseOutputPin.h"

namespace test {

class PushSourcePin : public platform::CBaseOutputPin {
public:
    PushSourcePin(platform::CBaseFilter* source, platform::CriticalSection* lock,
                  std::vector<platform::AM_MEDIA_TYPE> types)
        : CBaseOutputPin("push source pin", source, lock, nullptr, "Out"),
          m_types(std::move(types)) {}

    // Accepts only a type equal to one in the list. S_FALSE is a success code, so callers must
    // compare the result with S_OK.
    platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE* mt) override {
        for (auto& t : m_types)
            if (t == *mt) return platform::S_OK;
        return platform::S_FALSE;
    }
    platform::HRESULT GetMediaType(int position, platform::AM_MEDIA_TYPE* mt) override {
        // With two types, positions 0 and 1 are valid; a position outside the list gives the code
        // that ends an enumeration.
        if (position < 0 || position >= static_cast<int>(m_types.size())) return platform::VFW_S_NO_MORE_ITEMS;
        *mt = m_types[static_cast<std::size_t>(position)];
        return platform::S_OK;
    }
    platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                       platform::ALLOCATOR_PROPERTIES* request) override {
        platform::ALLOCATOR_PROPERTIES want = *request, got;
        want.cBuffers = 1;
        // A type with a sample size of zero still asks for one byte, because an empty buffer would
        // be of no use.
        want.cbBuffer = static_cast<std::int32_t>(std::max<std::uint32_t>(m_mt.lSampleSize, 1));
        return allocator->SetProperties(&want, &got);
    }

    // Sends one sample with these bytes; returns what the downstream pin said.
    platform::HRESULT Push(const std::vector<std::uint8_t>& bytes, platform::REFERENCE_TIME start = 0) {
        platform::ComPtr<platform::IMediaSample> sample;
        platform::HRESULT hr = GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        if (platform::FAILED(hr)) return hr;
        platform::BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Data larger than the buffer is refused before the copy; the smart pointer gives the
        // sample back on this return too.
        if (bytes.size() > static_cast<std::size_t>(sample->GetSize())) return platform::E_FAIL;
        std::memcpy(data, bytes.data(), bytes.size());
        // The buffer can be larger than the data, so the sample has to carry the real length.
        sample->SetActualDataLength(static_cast<std::int32_t>(bytes.size()));
        platform::REFERENCE_TIME end = start + 1;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(true);
        return Deliver(sample.get());
    }

private:
    std::vector<platform::AM_MEDIA_TYPE> m_types;
};

// Thread rule: the test's thread.
class PushSource : public platform::CBaseFilter {
public:
    explicit PushSource(std::vector<platform::AM_MEDIA_TYPE> types)
        : CBaseFilter("push source", &m_lock, platform::GUID_NULL), m_pin(this, &m_lock, std::move(types)) {}
    int GetPinCount() override { return 1; }
    platform::CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    PushSourcePin& Pin() { return m_pin; }

private:
    // Declared before the pin, so that the lock is constructed before the pin receives its address
    // and is destroyed after it.
    platform::CriticalSection m_lock;
    PushSourcePin m_pin;
};

}  // namespace test
