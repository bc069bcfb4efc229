#pragma once
// The FireWire side of DV capture: which camcorders are on the bus and the
// isochronous DV stream of one of them. CIec61883Bus realises it with
// libraw1394 and libiec61883; the fake in platform/testing lets tests hand in frames.
//
// Error model: Start returns 0 or an errno value; the reason goes to the debug trace.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/capture/dv/DvFrame.h"
#include "platform/media/ComPtr.h"
#include "platform/media/IAMExtTransport.h"

namespace platform::capture::dv {

struct DvUnit {
    int port = 0;
    std::uint16_t node = 0;
    std::uint64_t guid = 0;  // the unit's EUI-64: stable across bus resets and replugging
    std::string name;
    DvSystem system = DvSystem::Ntsc;  // what the camcorder says it sends
};

// Called on the bus's own thread: one frame as received, and whether all of its packets arrived.
using DvFrameHandler = std::function<void(const std::uint8_t* frame, std::size_t size, bool complete)>;
// Called on the bus's own thread when the streaming camcorder left the bus.
using DvGoneHandler = std::function<void()>;

// Thread rule: List and the transport on any thread; Start and Stop on the graph's thread.
// Lock rule: the implementation's own; handlers are called without it.
class IDvBus {
public:
    virtual ~IDvBus() = default;
    virtual std::vector<DvUnit> ListCamcorders() = 0;
    // Connects to the camcorder's output plug and receives its stream until Stop.
    virtual int Start(const DvUnit& unit, DvFrameHandler onFrame, DvGoneHandler onGone) = 0;
    // Ends the stream; no handler runs after it returns.
    virtual void Stop() = 0;
    // The camcorder's tape transport and zoom (AV/C); null when it cannot be reached.
    virtual ComPtr<IAMExtTransport> Transport(const DvUnit& unit) = 0;
};

}  // namespace platform::capture::dv
