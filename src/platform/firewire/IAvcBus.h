#pragma once
#include <cstdint>
#include <vector>

#include "platform/firewire/AvcProtocol.h"

namespace platform::firewire {

// The FireWire bus as the AV/C channel uses it: one FCP transaction with a
// node, in quadlets. The real bus is libavc1394 on a libraw1394 handle;
// tests put a fake in its place.
// Thread rule: one caller at a time (the channel's lock sees to it).
// Lock rule: none of its own.
class IAvcBus {
public:
    virtual ~IAvcBus() = default;
    // False when the node sent no response in time.
    virtual bool Transaction(std::uint16_t node, const std::vector<Quadlet>& request, std::vector<Quadlet>* response) = 0;
};

}  // namespace platform::firewire
