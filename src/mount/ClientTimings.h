#pragma once
// The waits of the mount client, the protocol's numbers by default; tests
// shorten the wait for a service that is not running.
#include <cstdint>

#include "mount/SwivelrigProtocol.h"

namespace swivelrig {

struct ClientTimings {
    std::uint32_t servicePollMs = kServicePollMs;
    int servicePollCount = kServicePollCount;
    std::uint32_t threadCheckMs = kThreadCheckMs;
    int startChecks = kStartChecks;
    int stopChecks = kStopChecks;
};

}  // namespace swivelrig
