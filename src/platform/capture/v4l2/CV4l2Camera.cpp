#include "platform/capture/v4l2/CV4l2Camera.h"

#include "platform/capture/v4l2/CV4l2ControlsPage.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/ThreadName.h"
#include "platform/media/CMediaSample.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture::v4l2 {

CV4l2Camera::CV4l2Camera(std::unique_ptr<CV4l2Device> device)
    : CBaseFilter("v4l2 camera", &m_lock, GUID_NULL), m_device(std::move(device)) {
    m_pin = std::make_unique<CV4l2CapturePin>(this, &m_lock, m_device.get());
    CV4l2ControlsPage::Register();
}

// The thread uses the device, the pin and this object's fields, so it is joined before the stream
// stops and before the members are destroyed.
CV4l2Camera::~CV4l2Camera() {
    StopThread();
    m_device->StopStreaming();
}

HRESULT CV4l2Camera::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_IV4l2CameraControls) return GetInterface(static_cast<IV4l2CameraControls*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CV4l2Camera::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

HRESULT CV4l2Camera::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    pages->clear();
    bool picture = false, camera = false;
    // One pass sorts the controls into two groups. A device without controls leaves both flags
    // false and the page list empty, which is still S_OK.
    for (const V4l2Control& c : m_device->Controls()) (CV4l2ControlsPage::IsPictureControl(c.id) ? picture : camera) = true;
    if (picture) pages->push_back(CLSID_V4l2PictureControlsPage);
    if (camera) pages->push_back(CLSID_V4l2CameraControlsPage);
    return S_OK;
}

HRESULT CV4l2Camera::GetControls(std::vector<V4l2Control>* controls) {
    if (!controls) return E_POINTER;
    *controls = m_device->Controls();
    return S_OK;
}

HRESULT CV4l2Camera::SetControl(std::uint32_t id, std::int32_t value) {
    return m_device->SetControl(id, value) == 0 ? S_OK : E_FAIL;
}

HRESULT CV4l2Camera::StartDevice() {
    const AM_MEDIA_TYPE& mt = m_pin->CurrentMediaType();
    // Producing finds the capability behind the connected type; it supplies the fourcc, which the
    // media type itself does not give the device.
    const V4l2Capability* cap = m_pin->Producing(mt);
    if (!cap) return VFW_E_NOT_CONNECTED;
    const BITMAPINFOHEADER& bih = mt.VideoInfo()->bmiHeader;
    v4l2_pix_format pix{};
    pix.pixelformat = cap->fourcc;
    pix.width = static_cast<std::uint32_t>(bih.biWidth);
    pix.height = static_cast<std::uint32_t>(bih.biHeight);
    if (const int rc = m_device->NegotiateFormat(&pix, true); rc != 0)
        return rc == ENODEV ? VFW_E_NOT_FOUND : VFW_E_TYPE_NOT_ACCEPTED;
    // A driver may accept the request and still adjust it. The peer has agreed to one exact size,
    // so any difference fails the start.
    if (pix.pixelformat != cap->fourcc || pix.width != static_cast<std::uint32_t>(bih.biWidth) ||
        pix.height != static_cast<std::uint32_t>(bih.biHeight)) {
        DebugTracef("v4l2: %s gave %ux%u instead of the connected %dx%d\n", m_device->Path().c_str(), pix.width,
                    pix.height, bih.biWidth, bih.biHeight);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_interval = mt.VideoInfo()->AvgTimePerFrame;
    if (m_interval > 0) {
        // The interval in 100-ns units over units per second is a fraction of a second: 333333
        // becomes 333333/10000000. If the device takes it, the value it hands back replaces
        // m_interval, so sample end times follow the device's real rate.
        v4l2_fract fraction{static_cast<std::uint32_t>(m_interval), static_cast<std::uint32_t>(kUnitsPerSecond)};
        if (m_device->SetInterval(&fraction) == 0) m_interval = IntervalFromFraction(fraction.numerator, fraction.denominator);
    }
    // The row stride comes from the device's answer, because rows may carry padding beyond their
    // pixels.
    m_layout = BufferLayout{pix.pixelformat, pix.width, pix.height, pix.bytesperline};
    m_firstTimestampUs = -1;
    // Streaming starts after format and interval are settled, since V4L2 drivers commonly answer
    // EBUSY to a format change once buffers are allocated.
    if (const int rc = m_device->StartStreaming(); rc != 0) return rc == ENODEV ? VFW_E_NOT_FOUND : E_FAIL;
    return S_OK;
}

HRESULT CV4l2Camera::Pause() {
    // Read before the base class changes the state. Pausing a running filter must neither
    // reprogram the device nor start a second thread.
    const bool starting = State() == State_Stopped;
    if (starting && m_pin->IsConnected()) {
        if (const HRESULT hr = StartDevice(); FAILED(hr)) return hr;
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        // Undoes StartDevice, so a refused pause does not leave the camera streaming with nobody
        // to dequeue.
        m_device->StopStreaming();
        return hr;
    }
    if (starting && m_pin->IsConnected()) {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (!m_thread.joinable()) {
            m_quit = false;
            m_thread = std::thread([this] { StreamingThread(); });
        }
    }
    return hr;
}

HRESULT CV4l2Camera::Stop() {
    // The thread goes first, and without the filter lock: it may be waiting
    // for a sample that only the decommit below can give up.
    if (IMemAllocator* allocator = m_pin->Allocator()) allocator->Decommit();
    // Joined before the stream stops, because the thread may still be copying out of a mapped
    // buffer.
    StopThread();
    m_device->StopStreaming();
    return CBaseFilter::Stop();
}

// The thread object is moved out under the lock but joined outside it: the thread takes
// m_threadLock for its final wait, and joining with the lock held would deadlock. A repeated call
// finds nothing joinable and returns.
void CV4l2Camera::StopThread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_quit = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool CV4l2Camera::SendFrame(const DequeuedFrame& frame) {
    if (const std::size_t bytes = InPlaceBytes(m_layout, frame.bytesUsed); bytes != 0) {
        // The frame goes on as it lies in the device buffer, which is
        // requeued only after Deliver returns: every filter downstream reads
        // its input inside Receive and never writes it.
        CMediaSample lent(const_cast<BYTE*>(frame.data), static_cast<std::int32_t>(bytes));
        lent.AddRef();
        return DeliverFrame(&lent, frame);
    }
    ComPtr<IMediaSample> sample;
    HRESULT hr = m_pin->GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr == VFW_E_NOT_COMMITTED;  // stopping: not an error
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::size_t length =
        CopyFrame(m_layout, frame.data, frame.bytesUsed, data, static_cast<std::size_t>(sample->GetSize()));
    if (length == 0) return true;  // a short or damaged frame: the next one may be whole
    sample->SetActualDataLength(static_cast<std::int32_t>(length));
    return DeliverFrame(sample.get(), frame);
}

bool CV4l2Camera::DeliverFrame(IMediaSample* sample, const DequeuedFrame& frame) {
    if (m_firstTimestampUs < 0) m_firstTimestampUs = frame.timestampUs;
    REFERENCE_TIME start = (frame.timestampUs - m_firstTimestampUs) * 10, end = start + m_interval;
    sample->SetTime(&start, &end);
    std::int64_t mediaStart = frame.sequence, mediaEnd = mediaStart + 1;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(m_sent.load() == 0);
    const HRESULT hr = m_pin->Deliver(sample);
    ++m_sent;
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
        DebugTracef("v4l2: delivery from %s failed (0x%08X); stopping the stream\n", m_device->Path().c_str(), hr);
        NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(hr), 0);
        return false;
    }
    return true;
}

void CV4l2Camera::StreamingThread() {
    platform::NameThisThread("v4l2 stream");
    for (bool sending = true; sending && !m_quit;) {
        DequeuedFrame frame;
        WaitResult result = m_device->WaitFrame(kPollSliceMs, &frame);
        if (result == WaitResult::Frame) {
            // Only the newest of several waiting frames is worth sending: older ones only add delay.
            DequeuedFrame newer;
            while (m_device->WaitFrame(0, &newer) == WaitResult::Frame) {
                m_device->Requeue(frame.index);
                frame = newer;
            }
            if (State() == State_Running) sending = SendFrame(frame);
            if (m_device->Requeue(frame.index) == ENODEV) result = WaitResult::Lost;
        }
        if (result == WaitResult::Lost) {
            sending = false;
            NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(this))), 0);
        } else if (result == WaitResult::Failed) {
            sending = false;
            NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(E_FAIL), 0);
        }
    }
    // Nothing more comes from this device until the graph stops and starts it again.
    std::unique_lock<std::mutex> guard(m_threadLock);
    m_wake.wait(guard, [this] { return m_quit.load(); });
}

}  // namespace platform::capture::v4l2
