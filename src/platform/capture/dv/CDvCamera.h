#pragma once
#include <atomic>
#include <memory>

#include "platform/capture/dv/CDvCapturePin.h"
#include "platform/capture/dv/IDvBus.h"
#include "platform/media/CBaseFilter.h"

namespace platform::capture::dv {

// A DV camcorder on FireWire as a capture filter. While the filter is
// paused or running the bus streams the camcorder's frames; each whole
// frame of the camcorder's system is copied into a sample and delivered
// (while running) on the bus's thread. Frames with missing packets or of
// the other system are dropped. A camcorder that leaves the bus is reported
// once as EC_DEVICE_LOST with "device removed" (0). The camcorder's AV/C
// transport answers for IAMExtTransport.
// Thread rule: state changes on the graph's thread; frames on the bus's thread.
// Lock rule: m_lock is the filter lock; the frame handler takes no lock of the filter.
class CDvCamera : public CBaseFilter {
public:
    CDvCamera(std::shared_ptr<IDvBus> bus, DvUnit unit);
    ~CDvCamera() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
    HRESULT Stop() override;
    HRESULT Pause() override;

    std::uint64_t FramesSent() const { return m_sent.load(); }
    std::uint64_t FramesDropped() const { return m_dropped.load(); }

private:
    void OnFrame(const std::uint8_t* frame, std::size_t size, bool complete);
    void OnGone();

    const std::shared_ptr<IDvBus> m_bus;
    const DvUnit m_unit;
    CriticalSection m_lock;
    std::unique_ptr<CDvCapturePin> m_pin;
    ComPtr<IAMExtTransport> m_transport;  // set in the constructor; may stay null
    bool m_streaming = false;             // guarded by m_lock
    std::atomic<bool> m_lost{false};
    std::atomic<std::uint64_t> m_sent{0}, m_dropped{0};
};

}  // namespace platform::capture::dv
