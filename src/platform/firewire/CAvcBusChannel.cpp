/*
 * Checks a frame, sends it to one fixed node as quadlets and turns the answer back into bytes. The
 * checks run before the lock, since they read only the arguments and const members.
 */
#include "platform/firewire/CAvcBusChannel.h"

#include "platform/kernel/DebugTrace.h"

namespace platform::firewire {

CAvcBusChannel::CAvcBusChannel(std::shared_ptr<IAvcBus> bus, std::uint16_t node) : m_bus(std::move(bus)), m_node(node) {}

bool CAvcBusChannel::Transact(const AvcBytes& command, AvcBytes* response) {
    response->clear();
    if (!m_bus || command.size() < kMinAvcFrame || command.size() > kMaxAvcFrame) return false;
    std::vector<Quadlet> answer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bus->Transaction(m_node, PackQuadlets(command), &answer)) {
            DebugTracef("firewire: node %u sent no answer to opcode 0x%02X\n", m_node, command[2]);
            return false;
        }
    }
    // Surplus quadlets are dropped before unpacking, so the caller never gets more than
    // kMaxAvcFrame bytes.
    if (answer.size() * kQuadletBytes > kMaxAvcFrame) answer.resize(kMaxAvcFrame / kQuadletBytes);
    *response = UnpackQuadlets(answer.data(), answer.size(), answer.size() * kQuadletBytes);
    return !response->empty();
}

}  // namespace platform::firewire
