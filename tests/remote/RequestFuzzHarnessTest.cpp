// The request fuzzer's harness, run as a plain function: each input must find
// the server as fresh as the first did. Wrong logins from the harness's one
// peer address must never add up to the login slow-down, which would make
// every later input wait up to half a minute and the fuzzer nearly stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "remote/LoginThrottle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace remote {
namespace {

TEST(RequestFuzzHarness, EveryInputStartsWithoutTheSlowDownOfEarlierOnes) {
    std::mutex lock;
    std::vector<std::uint32_t> waits;
    SetLoginWaitHook([&](std::uint32_t ms) {
        std::lock_guard<std::mutex> hold(lock);
        waits.push_back(ms);
    });
    // Block size byte 0 (whole blocks), then a wrong login.
    const std::string input = std::string(1, '\0') + "GET /login?user=&password=0123 HTTP/1.1\r\n\r\n";
    for (std::uint32_t i = 0; i < 3 * kFreeWrongLogins; ++i)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    SetLoginWaitHook(nullptr);
    ResetLoginThrottle();
    EXPECT_TRUE(waits.empty()) << waits.size() << " inputs were held back";
}

}  // namespace
}  // namespace remote
