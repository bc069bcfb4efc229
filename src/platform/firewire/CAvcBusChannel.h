#pragma once
#include <memory>
#include <mutex>

#include "platform/firewire/IAvcBus.h"
#include "platform/firewire/IAvcChannel.h"

namespace platform::firewire {

// The AV/C channel to one camcorder node: frames packed into quadlets for
// the bus, and the answer unpacked (with the bus's zero padding, which the
// transport cuts to the command's length).
// Thread rule: any thread.
// Lock rule: m_lock serialises exchanges, since the bus handle is not shared safely.
class CAvcBusChannel : public IAvcChannel {
public:
    CAvcBusChannel(std::shared_ptr<IAvcBus> bus, std::uint16_t node);
    bool Transact(const AvcBytes& command, AvcBytes* response) override;

private:
    std::mutex m_lock;
    const std::shared_ptr<IAvcBus> m_bus;
    const std::uint16_t m_node;
};

}  // namespace platform::firewire
