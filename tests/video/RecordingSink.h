/*
 * Serves tests of delivery order: the filter owns its single pin, while the log belongs to the
 * test and may be shared by several sinks. A sample passes the base class checks first, is then
 * logged, and last gets the answer the test has set.
 */
#pragma once
// A sink that takes any type and writes its name into a shared log for each
// sample, answering with a result the test chooses.
#include <string>
#include <vector>

#include "platform/media/CBaseFilter.h"
#include "platform/media/CBaseInputPin.h"

namespace test {

class RecordingSinkPin : public platform::CBaseInputPin {
public:
    RecordingSinkPin(platform::CBaseFilter* filter, platform::CriticalSection* lock, std::string name,
                     std::vector<std::string>* log)
        : CBaseInputPin("recording pin", filter, lock, nullptr, "In"), m_tag(std::move(name)), m_log(log) {}
    platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE*) override { return platform::S_OK; }
    // A sample the base class does not accept with S_OK is neither logged nor given `answer`, so a
    // log entry means a real delivery.
    platform::HRESULT Receive(platform::IMediaSample* sample) override {
        const platform::HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != platform::S_OK) return hr;
        m_log->push_back(m_tag);
        platform::BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Only the address is kept, to compare buffers between sinks; the sample may be reused
        // after this call.
        lastData = data;
        return answer;
    }
    platform::HRESULT answer = platform::S_OK;
    platform::BYTE* lastData = nullptr;

private:
    std::string m_tag;
    std::vector<std::string>* m_log;
};

class RecordingSink : public platform::CBaseFilter {
public:
    RecordingSink(std::string name, std::vector<std::string>* log)
        : CBaseFilter("recording sink", &m_lock, platform::GUID_NULL), m_pin(this, &m_lock, std::move(name), log) {}
    int GetPinCount() override { return 1; }
    platform::CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    RecordingSinkPin& Pin() { return m_pin; }

private:
    // Declared before the pin, so the lock exists when the pin is built and outlasts it.
    platform::CriticalSection m_lock;
    RecordingSinkPin m_pin;
};

}  // namespace test
