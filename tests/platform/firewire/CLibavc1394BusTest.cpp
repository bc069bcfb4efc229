#include "platform/firewire/CLibavc1394Bus.h"

#include <gtest/gtest.h>

using namespace platform::firewire;

// No machine has this many FireWire ports: the real library must refuse it
// cleanly, which is all of the real bus that can be tried without a camcorder.
TEST(Libavc1394Bus, APortThatDoesNotExistGivesNoBusAndNoTransport) {
    constexpr int kNoSuchPort = 63;
    EXPECT_EQ(CLibavc1394Bus::Open(kNoSuchPort), nullptr);
    EXPECT_FALSE(OpenFireWireTransport(kNoSuchPort, 0));
}
