/*
 * Runs a DV camcorder as a capture filter: Pause starts the bus, OnFrame copies each accepted
 * frame into a sample and delivers it, and Stop ends the stream. OnFrame and OnGone are called by
 * the bus and share the atomic counters and m_lost with the rest; m_streaming records under the
 * lock whether the bus must be stopped. The order in Stop matters, because the bus's thread may be
 * blocked inside OnFrame.
 */
#include "platform/capture/dv/CDvCamera.h"

#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture::dv {

CDvCamera::CDvCamera(std::shared_ptr<IDvBus> bus, DvUnit unit)
    : CBaseFilter("dv camcorder", &m_lock, GUID_NULL), m_bus(std::move(bus)), m_unit(std::move(unit)) {
    m_pin = std::make_unique<CDvCapturePin>(this, &m_lock, m_unit.system);
    m_transport = m_bus->Transport(m_unit);
}

CDvCamera::~CDvCamera() {
    // The callbacks given to the bus hold a bare pointer to this filter, so the stream must end
    // before the members are destroyed.
    if (m_streaming) m_bus->Stop();
}

HRESULT CDvCamera::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IAMExtTransport && m_transport) return GetInterface(m_transport.get(), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDvCamera::Pause() {
    SingleLock guard(m_lock);
    // Taken before the base class changes the state. Going from running back to paused must not
    // start the bus again, and an unconnected pin has nobody to stream to.
    const bool starting = State() == State_Stopped && m_pin->IsConnected();
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !starting) return hr;
    // Cleared before Start, since OnGone may come from the bus's thread as soon as streaming
    // begins.
    m_lost = false;
    const int rc = m_bus->Start(
        m_unit, [this](const std::uint8_t* f, std::size_t n, bool complete) { OnFrame(f, n, complete); },
        [this] { OnGone(); });
    // The result is an errno value. The base class has already gone to paused, so it is stopped
    // again to keep the state true to the bus.
    if (rc != 0) {
        DebugTracef("dv: %s does not stream: %s\n", m_unit.name.c_str(), std::strerror(rc));
        CBaseFilter::Stop();
        return rc == ENODEV ? VFW_E_NOT_FOUND : E_FAIL;
    }
    m_streaming = true;
    return hr;
}

HRESULT CDvCamera::Stop() {
    // The allocator goes first: the bus's thread may be waiting for a sample, and Stop waits for that thread.
    if (IMemAllocator* allocator = m_pin->Allocator()) allocator->Decommit();
    bool streaming;
    {
        // Taking and clearing the flag under the lock means that of two stops just one reaches the
        // bus. The wait for the bus's thread then happens with the lock released.
        SingleLock guard(m_lock);
        streaming = m_streaming;
        m_streaming = false;
    }
    if (streaming) m_bus->Stop();
    return CBaseFilter::Stop();
}

void CDvCamera::OnFrame(const std::uint8_t* frame, std::size_t size, bool complete) {
    // Frames that arrive while paused are discarded without counting as dropped.
    if (State() != State_Running || m_lost) return;
    // A frame with packets missing shows blocks of an older picture: better none.
    if (!complete || SystemOfFrame(frame, size) != m_pin->System()) {
        ++m_dropped;
        return;
    }
    ComPtr<IMediaSample> sample;
    // May wait for a free sample; once Stop has decommitted the allocator it fails, and the thread
    // can return.
    if (FAILED(m_pin->GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0))) return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::size_t bytes = FrameBytes(m_pin->System());
    if (static_cast<std::size_t>(sample->GetSize()) < bytes) return;
    std::memcpy(data, frame, bytes);
    sample->SetActualDataLength(static_cast<std::int32_t>(bytes));
    const REFERENCE_TIME interval = FrameInterval(m_pin->System());
    // Times follow the count of samples sent, so a dropped frame leaves no gap. With an interval
    // of 400000, a count of 3 gives 1200000 to 1600000.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_sent.load()) * interval, end = start + interval;
    sample->SetTime(&start, &end);
    // DV codes each frame by itself, so decoding can begin at any sample.
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(m_sent.load() == 0);
    const HRESULT hr = m_pin->Deliver(sample.get());
    ++m_sent;
    // These two results are normal while the graph is stopping and are not worth a trace.
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED)
        DebugTracef("dv: delivery from %s failed (0x%08X)\n", m_unit.name.c_str(), hr);
}

void CDvCamera::OnGone() {
    // The exchange lets the first call alone report the loss; OnFrame ignores frames from then on,
    // until Pause clears the flag.
    if (m_lost.exchange(true)) return;
    DebugTracef("dv: %s left the bus\n", m_unit.name.c_str());
    NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(this))), 0);
}

}  // namespace platform::capture::dv
