// The request fuzzer's harness, run as a plain function: each input must find
// the server as fresh as the first did. Wrong logins from the harness's one
// peer address must never add up to the login slow-down, which would make
// every later input wait up to half a minute and the fuzzer nearly stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "remote/LoginThrottle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace remote {
namespace {

constexpr const char* kHarnessPeer = "10.0.0.1";  // the address the harness's requests come from

TEST(RequestFuzzHarness, EveryInputStartsWithoutTheSlowDownOfEarlierOnes) {
    // Block size byte 0 (whole blocks), then a wrong login from the harness's peer.
    const std::string input = std::string(1, '\0') + "GET /login?user=&password=0123 HTTP/1.1\r\n\r\n";
    for (std::uint32_t i = 0; i < 3 * kFreeWrongLogins; ++i) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        // Had the wrong logins added up, the next input would be held back.
        ASSERT_EQ(AdmitLogin(kHarnessPeer), 0u) << "after input " << i;
    }
    ResetLoginThrottle();
}

}  // namespace
}  // namespace remote
