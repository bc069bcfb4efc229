#pragma once
#include <mutex>

#include "platform/capture/dv/IDvBus.h"

namespace platform::testing {

using capture::dv::DvFrameHandler;
using capture::dv::DvGoneHandler;
using capture::dv::DvUnit;


// A FireWire bus whose camcorders and frames the tests provide. Frames are
// handed to the stream's handler on the calling (test) thread, as the real
// bus hands them over on its own.
// Thread rule: any thread.
// Lock rule: m_lock guards the units and the stream; handlers run without it.
class CFakeDvBus : public capture::dv::IDvBus {
public:
    void Add(DvUnit unit);
    // Takes the unit off the bus; a stream from it reports it gone.
    void Unplug(std::uint64_t guid);
    // Hands one frame to the running stream of `guid`; false when none runs.
    bool PushFrame(std::uint64_t guid, const std::vector<std::uint8_t>& frame, bool complete = true);
    bool Streaming() const;

    std::vector<DvUnit> ListCamcorders() override;
    int Start(const DvUnit& unit, DvFrameHandler onFrame, DvGoneHandler onGone) override;
    void Stop() override;
    ComPtr<IAMExtTransport> Transport(const DvUnit&) override { return {}; }

private:
    mutable std::mutex m_lock;
    std::vector<DvUnit> m_units;
    std::uint64_t m_streamGuid = 0;  // 0: no stream
    DvFrameHandler m_onFrame;
    DvGoneHandler m_onGone;
    std::mutex m_handlerLock;  // held while a handler runs, so Stop waits for it
};

}  // namespace platform::testing
