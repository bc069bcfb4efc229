#include "platform/firewire/CLibavc1394Bus.h"

#include <libavc1394/avc1394.h>
#include <libraw1394/raw1394.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/firewire/CAvcBusChannel.h"
#include "platform/firewire/CAvcTransport.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/DeviceError.h"

namespace platform::firewire {
namespace {
raw1394handle_t Handle(void* h) { return static_cast<raw1394handle_t>(h); }
}  // namespace

std::shared_ptr<CLibavc1394Bus> CLibavc1394Bus::Open(int port) {
    raw1394handle_t handle = raw1394_new_handle_on_port(port);
    if (!handle) {
        const int error = errno;
        DebugTracef("firewire: cannot open port %d: %s\n", port, std::strerror(error));
        NoteDeviceError("FireWire port " + std::to_string(port), "", error);
        return nullptr;
    }
    return std::shared_ptr<CLibavc1394Bus>(new CLibavc1394Bus(handle));
}

CLibavc1394Bus::~CLibavc1394Bus() { raw1394_destroy_handle(Handle(m_handle)); }

bool CLibavc1394Bus::Transaction(std::uint16_t node, const std::vector<Quadlet>& request, std::vector<Quadlet>* response) {
    response->clear();
    // libavc1394 turns the request into bus byte order in place: give it a copy.
    std::vector<quadlet_t> copy(request.begin(), request.end());
    unsigned int count = 0;
    const quadlet_t* answer = avc1394_transaction_block2(Handle(m_handle), node, copy.data(),
                                                         static_cast<int>(copy.size()), &count, kRetries);
    if (answer) response->assign(answer, answer + count);
    // The answer lives in the library's buffer until this call.
    avc1394_transaction_block_close(Handle(m_handle));
    // An answer of zero quadlets counts as no answer.
    return !response->empty();
}

ComPtr<IAMExtTransport> OpenFireWireTransport(int port, std::uint16_t node) {
    auto bus = CLibavc1394Bus::Open(port);
    if (!bus) return {};
    return ComPtr<IAMExtTransport>(new CAvcTransport(std::make_shared<CAvcBusChannel>(bus, node)));
}

}  // namespace platform::firewire
