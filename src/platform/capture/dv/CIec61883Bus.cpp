#include "platform/capture/dv/CIec61883Bus.h"

#include <libavc1394/avc1394.h>
#include <libavc1394/rom1394.h>
#include <libiec61883/iec61883.h>
#include <libraw1394/raw1394.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/firewire/CLibavc1394Bus.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/ThreadName.h"

namespace platform::capture::dv {
namespace {

constexpr nodeid_t kLocalBus = 0xFFC0;  // the bus number of "this bus" in a node id
constexpr quadlet_t kOutputSignalModeOpcode = 0x78;
constexpr quadlet_t kAnyOperand = 0xFF;
constexpr int kAvcRetries = 2;

raw1394handle_t Handle(void* p) { return static_cast<raw1394handle_t>(p); }

// The camcorder's system from its answer to OUTPUT SIGNAL MODE; 525/60 when it does not say.
DvSystem AskSystem(raw1394handle_t handle, nodeid_t node) {
    // The opcode sits in bits 8 to 15 and the first operand in the low byte, so the last two parts
    // give 0x78FF. The answer carries the signal mode in that same operand.
    const quadlet_t request = AVC1394_CTYPE_STATUS | AVC1394_SUBUNIT_TYPE_UNIT | AVC1394_SUBUNIT_ID_IGNORE |
                              (kOutputSignalModeOpcode << 8) | kAnyOperand;
    const quadlet_t answer = avc1394_transaction(handle, node, request, kAvcRetries);
    const DvSystem system = SystemFromSignalMode(static_cast<std::uint8_t>(AVC1394_GET_OPERAND0(answer)));
    return system == DvSystem::None ? DvSystem::Ntsc : system;
}

// libraw1394 calls this with its own handle type; the class keeps the handle opaque.
int BusResetThunk(raw1394handle_t handle, unsigned int generation) {
    return CIec61883Bus::OnBusReset(handle, generation);
}

}  // namespace

std::vector<DvUnit> CIec61883Bus::ListCamcorders() {
    std::vector<DvUnit> units;
    raw1394handle_t probe = raw1394_new_handle();
    if (!probe) return units;  // no FireWire support on this machine
    raw1394_portinfo ports[kMaxPorts];
    const int portCount = raw1394_get_port_info(probe, ports, kMaxPorts);
    raw1394_destroy_handle(probe);
    // The count can exceed the array, which is filled up to kMaxPorts entries, and a negative
    // count from a failed call runs no pass at all.
    for (int port = 0; port < portCount && port < kMaxPorts; ++port) {
        raw1394handle_t handle = raw1394_new_handle_on_port(port);
        if (!handle) continue;
        const int nodes = raw1394_get_nodecount(handle);
        for (int n = 0; n < nodes; ++n) {
            const nodeid_t node = static_cast<nodeid_t>(n);
            // A camcorder has a tape (VCR) subunit, a camera subunit or both.
            if (!avc1394_check_subunit_type(handle, node, AVC1394_SUBUNIT_TYPE_VCR) &&
                !avc1394_check_subunit_type(handle, node, AVC1394_SUBUNIT_TYPE_VIDEO_CAMERA))
                continue;
            DvUnit unit;
            unit.port = port;
            unit.node = node;
            unit.guid = rom1394_get_guid(handle, node);
            rom1394_directory dir{};
            // The name stays empty when the directory cannot be read or has no label. The label
            // belongs to the directory, so it is copied before the directory is freed.
            if (rom1394_get_directory(handle, node, &dir) >= 0) {
                if (dir.label) unit.name = dir.label;
                rom1394_free_directory(&dir);
            }
            unit.system = AskSystem(handle, node);
            units.push_back(std::move(unit));
        }
        raw1394_destroy_handle(handle);
    }
    return units;
}

// Addresses the camcorder by port and node, not by guid. A bus reset can renumber nodes, so the
// unit should come from a recent ListCamcorders.
ComPtr<IAMExtTransport> CIec61883Bus::Transport(const DvUnit& unit) {
    return firewire::OpenFireWireTransport(unit.port, unit.node);
}

int CIec61883Bus::OnFrame(unsigned char* data, int length, int complete, void* self) {
    auto* bus = static_cast<CIec61883Bus*>(self);
    if (length > 0 && bus->m_onFrame) bus->m_onFrame(data, static_cast<std::size_t>(length), complete != 0);
    return 0;
}

// Runs on the bus thread, inside raw1394_loop_iterate. The new generation must be set first, since
// requests made with the old one fail after a reset. Nodes may have new numbers, so the camcorder
// is looked for by guid. Each further reset without it calls m_onGone again.
int CIec61883Bus::OnBusReset(void* handle, unsigned int generation) {
    raw1394handle_t h = Handle(handle);
    raw1394_update_generation(h, generation);
    auto* bus = static_cast<CIec61883Bus*>(raw1394_get_userdata(h));
    // The camcorder is still there when a node of the bus has its EUI-64.
    const int nodes = raw1394_get_nodecount(h);
    for (int n = 0; n < nodes; ++n)
        if (rom1394_get_guid(h, static_cast<nodeid_t>(n)) == bus->m_unit.guid) return 0;
    if (bus->m_onGone) bus->m_onGone();
    return 0;
}

int CIec61883Bus::Start(const DvUnit& unit, DvFrameHandler onFrame, DvGoneHandler onGone) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_handle) return EBUSY;
    raw1394handle_t handle = raw1394_new_handle_on_port(unit.port);
    if (!handle) {
        // Zero would read as success to the caller, so an unset errno becomes ENODEV.
        const int error = errno ? errno : ENODEV;
        DebugTracef("dv: cannot open FireWire port %d: %s\n", unit.port, std::strerror(error));
        return error;
    }
    m_unit = unit;
    m_onFrame = std::move(onFrame);
    m_onGone = std::move(onGone);
    raw1394_set_userdata(handle, this);
    raw1394_set_bus_reset_handler(handle, &BusResetThunk);
    // With -1 the library picks the plugs. It writes back the plugs and the bandwidth, which the
    // disconnect needs later.
    m_outputPlug = m_inputPlug = -1;
    m_bandwidth = 0;
    m_channel = iec61883_cmp_connect(handle, kLocalBus | unit.node, &m_outputPlug, raw1394_get_local_id(handle),
                                     &m_inputPlug, &m_bandwidth);
    // A failed connection is no error: reception goes on with the broadcast channel, and
    // m_connected keeps a disconnect from being sent for a connection that was not made.
    m_connected = m_channel >= 0;
    if (!m_connected) m_channel = kBroadcastChannel;
    iec61883_dv_fb_t frames = iec61883_dv_fb_init(handle, &CIec61883Bus::OnFrame, this);
    // Undoes the steps in reverse order, with the handle last because the other calls use it.
    // m_handle is still null here, so Stop does nothing and Start can be tried again.
    if (!frames || iec61883_dv_fb_start(frames, m_channel) != 0) {
        DebugTracef("dv: cannot receive from %s on channel %d\n", unit.name.c_str(), m_channel);
        if (frames) iec61883_dv_fb_close(frames);
        if (m_connected)
            iec61883_cmp_disconnect(handle, kLocalBus | unit.node, m_outputPlug, raw1394_get_local_id(handle),
                                    m_inputPlug, m_channel, m_bandwidth);
        raw1394_destroy_handle(handle);
        return EIO;
    }
    // Set before the thread starts, because Receive reads m_handle without taking m_lock.
    m_handle = handle;
    m_frames = frames;
    m_quit = false;
    m_thread = std::thread([this] { Receive(); });
    return 0;
}

void CIec61883Bus::Receive() {
    platform::NameThisThread("dv receive");
    pollfd p{raw1394_get_fd(Handle(m_handle)), POLLIN | POLLPRI, 0};
    while (!m_quit) {
        const int rc = ::poll(&p, 1, kPollMs);
        if (rc > 0 && raw1394_loop_iterate(Handle(m_handle)) < 0) {
            if (m_onGone) m_onGone();  // the port itself went away
            break;
        }
    }
}

void CIec61883Bus::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_handle) return;
    m_quit = true;
    // The thread uses both the handle and the frame receiver, so it must end before either is
    // released. Receive does not take m_lock, so joining with the lock held is possible; a handler
    // must not call Stop, as it would wait for its own thread.
    if (m_thread.joinable()) m_thread.join();
    iec61883_dv_fb_close(static_cast<iec61883_dv_fb_t>(m_frames));
    raw1394handle_t handle = Handle(m_handle);
    if (m_connected)
        iec61883_cmp_disconnect(handle, kLocalBus | m_unit.node, m_outputPlug, raw1394_get_local_id(handle), m_inputPlug,
                                m_channel, m_bandwidth);
    raw1394_destroy_handle(handle);
    m_handle = m_frames = nullptr;
    m_onFrame = nullptr;
    m_onGone = nullptr;
}

}  // namespace platform::capture::dv
