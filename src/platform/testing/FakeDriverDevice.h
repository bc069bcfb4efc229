#pragma once
// A driver handle that records every request byte for byte and answers as
// the test scripts it: the result, the bytes reported returned, and what it
// writes into the buffer.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcam/IDriverDevice.h"

namespace platform::testing {

struct DriverScript {
    std::vector<std::vector<std::uint8_t>> requests;  // as they arrived
    std::vector<std::uint32_t> codes, inLengths, outLengths;
    platform::ErrorCode result = platform::ERROR_SUCCESS;
    std::int64_t returned = -1;  // -1: the whole buffer
    std::function<void(std::uint8_t* buffer, std::uint32_t length)> answer;
};

class FakeDriverDevice : public platform::vcam::IDriverDevice {
public:
    explicit FakeDriverDevice(DriverScript* script) : m_script(script) {}
    platform::ErrorCode DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                                        std::uint32_t outLength, std::uint32_t* returned) override {
        const auto* bytes = static_cast<const std::uint8_t*>(in);
        m_script->requests.emplace_back(bytes, bytes + inLength);
        m_script->codes.push_back(code);
        m_script->inLengths.push_back(inLength);
        m_script->outLengths.push_back(outLength);
        *returned = 0;
        if (m_script->result != platform::ERROR_SUCCESS) return m_script->result;
        if (m_script->answer) m_script->answer(static_cast<std::uint8_t*>(out), outLength);
        *returned = m_script->returned < 0 ? outLength : static_cast<std::uint32_t>(m_script->returned);
        return platform::ERROR_SUCCESS;
    }

private:
    DriverScript* m_script;
};

}  // namespace platform::testing
