#pragma once
#include "platform/firewire/AvcProtocol.h"

namespace platform::firewire {

// One AV/C exchange with a camcorder: a command frame out, its response
// frame back. A real camcorder answers over the FireWire bus; the simulated
// one answers in process.
// Thread rule: implementations say; the transport calls from its caller's thread.
// Lock rule: implementations serialise their own exchanges.
class IAvcChannel {
public:
    virtual ~IAvcChannel() = default;
    // False when no response came (bus error, time-out, device gone).
    virtual bool Transact(const AvcBytes& command, AvcBytes* response) = 0;
};

}  // namespace platform::firewire
