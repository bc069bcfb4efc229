#pragma once
#include <memory>
#include <vector>

#include "platform/firewire/IAvcBus.h"
#include "platform/media/ComPtr.h"
#include "platform/media/IAMExtTransport.h"

namespace platform::firewire {

// The real FireWire bus: one libraw1394 handle on one port, FCP
// transactions through libavc1394. Kept to the library calls; the framing
// lives in CAvcBusChannel.
// Thread rule: one caller at a time (CAvcBusChannel's lock).
// Lock rule: none of its own.
class CLibavc1394Bus : public IAvcBus {
public:
    // Retries libavc1394 makes when a node does not answer at once.
    static constexpr int kRetries = 2;

    // The bus on `port`; null (the reason in the debug trace) when the port
    // cannot be opened, for instance without the firewire character device.
    static std::shared_ptr<CLibavc1394Bus> Open(int port);
    ~CLibavc1394Bus() override;

    bool Transaction(std::uint16_t node, const std::vector<Quadlet>& request, std::vector<Quadlet>* response) override;

private:
    explicit CLibavc1394Bus(void* handle) : m_handle(handle) {}
    void* const m_handle;  // raw1394handle_t, kept opaque so the header needs no library header
};

// The external transport of the camcorder at `node` on `port`; null when the
// port cannot be opened.
ComPtr<IAMExtTransport> OpenFireWireTransport(int port, std::uint16_t node);

}  // namespace platform::firewire
