#include "platform/capture/CSimulatedCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/capture/CSimulatedCameraPage.h"
#include "platform/capture/CSimulatedPlugs.h"
#include "platform/capture/v4l2/CV4l2ControlsPage.h"
#include "platform/firewire/CAvcTransport.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/media/MediaGuids.h"
#include "platform/kernel/ThreadName.h"

namespace platform::capture {
namespace {
// A frame interval the camera rounds up to, so a broken format never spins the thread.
constexpr REFERENCE_TIME kFallbackInterval = kUnitsPerSecond / 30;
}  // namespace

CSimulatedCamera::CSimulatedCamera(const SimulatedDevice& device, std::shared_ptr<SimulatedDeviceState> state)
    : CBaseFilter("simulated camera", &m_lock, GUID_NULL), m_device(device), m_state(std::move(state)) {
    m_pin = std::make_unique<CSimulatedCapturePin>(this, &m_lock, m_device);
    CSimulatedCameraPage::Register();
    if (m_state && m_state->motion) v4l2::CV4l2ControlsPage::Register();
    if (m_device.kind == DeviceKind::DvCamcorder && m_state && m_state->camcorder)
        m_transport = new firewire::CAvcTransport(m_state->camcorder);
    std::string error;
    if (m_device.movingPicture && !m_movingPicture.Load(*m_device.movingPicture, &error))
        DebugTracef("simulated camera: %s\n", error.c_str());
}

HRESULT CSimulatedCamera::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IAMExtTransport && m_transport) return GetInterface(m_transport.get(), object);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_ISimulatedCameraControl) return GetInterface(static_cast<ISimulatedCameraControl*>(this), object);
    if (iid == v4l2::IID_IV4l2CameraControls && m_state && m_state->motion)
        return GetInterface(static_cast<v4l2::IV4l2CameraControls*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSimulatedCamera::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLSID_SimulatedCameraPage};
    if (m_state && m_state->motion) pages->push_back(v4l2::CLSID_V4l2CameraControlsPage);
    return S_OK;
}

HRESULT CSimulatedCamera::GetControls(std::vector<v4l2::V4l2Control>* controls) {
    if (!controls) return E_POINTER;
    if (!m_state || !m_state->motion) return E_NOINTERFACE;
    *controls = m_state->motion->Controls();
    return S_OK;
}

HRESULT CSimulatedCamera::SetControl(std::uint32_t id, std::int32_t value) {
    if (!m_state || !m_state->motion) return E_NOINTERFACE;
    return m_state->motion->SetControl(id, value) == 0 ? S_OK : E_FAIL;
}

HRESULT CSimulatedCamera::GetBrightness(std::int32_t* value) {
    if (!value) return E_POINTER;
    *value = m_brightness.load();
    return S_OK;
}

HRESULT CSimulatedCamera::SetBrightness(std::int32_t value) {
    // Values outside the range are refused and the old brightness stays; nothing is clamped here.
    if (value < kMinSimulatedBrightness || value > kMaxSimulatedBrightness) return E_INVALIDARG;
    m_brightness = value;
    return S_OK;
}

void CSimulatedCamera::ApplyBrightness(std::uint8_t* picture, int width, int height) {
    // Read once, so a change from another thread takes effect at the next picture and not in the
    // middle of this one.
    const int offset = m_brightness.load() - kNeutralSimulatedBrightness;
    if (offset == 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
    // Adds the same offset to blue, green and red and stops at the ends: with +40, 230 becomes 255
    // instead of wrapping to 14.
    for (std::size_t i = 0; i < bytes; ++i) picture[i] = static_cast<std::uint8_t>(std::clamp(picture[i] + offset, 0, 255));
}

void CSimulatedCamera::RenderPicture(std::uint8_t* picture, int width, int height, std::uint64_t frame,
                                     std::uint64_t ms) {
    SimulatedCameraMotion::View view;
    if (m_state && m_state->motion) view = m_state->motion->CurrentView();
    if (m_state && m_state->camcorder) view.magnification = m_state->camcorder->Magnification();
    const double magnification = view.magnification;
    if (magnification <= 1.0 && view.panShare == 0.0 && view.tiltShare == 0.0) {
        m_pattern.Render(picture, width, height, frame);
        m_movingPicture.Draw(picture, width, height, ms);
        return;
    }
    m_unzoomed.resize(static_cast<std::size_t>(width) * 3 * height);
    m_pattern.Render(m_unzoomed.data(), width, height, frame);
    m_movingPicture.Draw(m_unzoomed.data(), width, height, ms);
    // Nearest neighbour about the centre: cheap, and sharp enough to see the
    // zoom. A turned camera sees the pattern as if it went on round: what
    // leaves one side comes in at the other.
    const auto source = [magnification](int i, int size, double shift) {
        const double s = (i + 0.5 - size / 2.0) / magnification + size / 2.0 + shift * size;
        if (shift == 0.0) return std::clamp(static_cast<int>(s), 0, size - 1);
        const int wrapped = static_cast<int>(std::floor(s)) % size;
        return wrapped < 0 ? wrapped + size : wrapped;
    };
    // Rows are stored bottom-up, so tilting up looks at higher rows.
    m_zoomColumns.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) m_zoomColumns[static_cast<std::size_t>(x)] = source(x, width, view.panShare);
    m_zoomRows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) m_zoomRows[static_cast<std::size_t>(y)] = source(y, height, view.tiltShare);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from =
            m_unzoomed.data() + static_cast<std::size_t>(m_zoomRows[static_cast<std::size_t>(row)]) * width * 3;
        std::uint8_t* to = picture + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = from + static_cast<std::size_t>(m_zoomColumns[static_cast<std::size_t>(x)]) * 3;
            to[x * 3] = p[0];
            to[x * 3 + 1] = p[1];
            to[x * 3 + 2] = p[2];
        }
    }
}

// A thread that is still joinable when its std::thread is destroyed would terminate the process,
// and this one uses the members.
CSimulatedCamera::~CSimulatedCamera() { StopThread(); }

CBasePin* CSimulatedCamera::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

HRESULT CSimulatedCamera::Pause() {
    const HRESULT hr = CBaseFilter::Pause();
    // Starts after the base class has accepted the state, and only with a connected pin, since the
    // thread takes its format from there. Until Run it just waits.
    if (SUCCEEDED(hr) && m_pin->IsConnected()) StartThread();
    return hr;
}

HRESULT CSimulatedCamera::Run(REFERENCE_TIME start) {
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    {
        // Taking the lock after the state change also closes a gap: the thread either sees the
        // running state when it checks, or is already waiting when notify_all comes.
        std::lock_guard<std::mutex> guard(m_threadLock);
        // Later runs keep the first time, so the delay before the device disappears also counts
        // pauses and stops.
        if (!m_everRan) {
            m_everRan = true;
            m_firstRun = std::chrono::steady_clock::now();
        }
    }
    m_wake.notify_all();
    return hr;
}

HRESULT CSimulatedCamera::Stop() {
    // The thread goes first, and without the filter lock: it may be waiting
    // for a buffer that only the decommit below can give up.
    if (IMemAllocator* allocator = m_pin->Allocator()) allocator->Decommit();
    StopThread();
    return CBaseFilter::Stop();
}

void CSimulatedCamera::StartThread() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    // A pause from the running state comes here too and must keep the existing thread with its
    // frame count.
    if (m_thread.joinable()) return;
    m_quit = false;
    m_thread = std::thread([this] { StreamingThread(); });
}

// Can be called again, or without a thread: the handle is then empty and nothing is joined.
void CSimulatedCamera::StopThread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_quit = true;
        // The handle is moved out so the join happens without the lock. The thread needs that lock
        // to see m_quit and return, so joining under it would deadlock.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool CSimulatedCamera::SendFrame(std::uint64_t frame, REFERENCE_TIME interval) {
    const AM_MEDIA_TYPE& mt = m_pin->CurrentMediaType();
    const BITMAPINFOHEADER* bih = mt.BitmapHeader();
    if (!bih) return false;
    const int width = bih->biWidth, height = std::abs(bih->biHeight);
    ComPtr<IMediaSample> sample;
    HRESULT hr = m_pin->GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr == VFW_E_NOT_COMMITTED;  // stopping: not an error
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::size_t capacity = static_cast<std::size_t>(sample->GetSize());
    std::size_t length = 0;
    const std::uint64_t ms = frame * static_cast<std::uint64_t>(interval) / (kUnitsPerSecond / 1000);
    if (mt.subtype == MEDIASUBTYPE_RGB24 && capacity >= static_cast<std::size_t>(width) * 3 * height) {
        RenderPicture(data, width, height, frame, ms);
        ApplyBrightness(data, width, height);
        length = static_cast<std::size_t>(width) * 3 * height;
    } else {
        m_rgb.resize(static_cast<std::size_t>(width) * 3 * height);
        RenderPicture(m_rgb.data(), width, height, frame, ms);
        ApplyBrightness(m_rgb.data(), width, height);
        length = m_encoder.Encode(mt.subtype, m_rgb.data(), width, height, data, capacity);
    }
    if (length == 0) return true;  // nothing this frame; the next may fit
    sample->SetActualDataLength(static_cast<std::int32_t>(length));
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(frame) * interval, end = start + interval;
    sample->SetTime(&start, &end);
    std::int64_t mediaStart = static_cast<std::int64_t>(frame), mediaEnd = mediaStart + 1;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(frame == 0);
    hr = m_pin->Deliver(sample.get());
    ++m_sent;
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
        DebugTracef("simulated camera: delivery failed (0x%08X); stopping the stream\n", hr);
        NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(hr), 0);
        return false;
    }
    return true;
}

void CSimulatedCamera::StreamingThread() {
    platform::NameThisThread("camera stream");
    const AM_MEDIA_TYPE& mt = m_pin->CurrentMediaType();
    REFERENCE_TIME interval = 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.VideoInfo()) interval = mt.VideoInfo()->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.format.size() >= sizeof(VIDEOINFOHEADER2))
        interval = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.format.data())->AvgTimePerFrame;
    if (interval <= 0) interval = kFallbackInterval;
    const auto period = std::chrono::nanoseconds(interval * 100);

    std::uint64_t frame = 0;
    bool sending = true;
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(m_threadLock);
    for (;;) {
        // Wait for the next frame time, or to run, or to quit.
        if (!sending || State() != State_Running) {
            m_wake.wait(guard, [&] { return m_quit || (sending && State() == State_Running); });
            if (m_quit) return;
            next = std::chrono::steady_clock::now();
            continue;
        }
        if (m_wake.wait_until(guard, next, [&] { return m_quit; })) return;
        if (m_device.disappearAfterMs && !m_state->disappeared &&
            std::chrono::steady_clock::now() - m_firstRun >= std::chrono::milliseconds(*m_device.disappearAfterMs)) {
            m_state->gone = true;
            m_state->disappeared = true;
            sending = false;
            guard.unlock();
            NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(this))), 0);
            if (auto plugs = m_state->plugs.lock())
                plugs->Unplugged(m_state, m_device.devicePath.value_or(""), m_device.reappearAfterMs);
            guard.lock();
            continue;
        }
        guard.unlock();
        sending = SendFrame(frame++, interval);
        guard.lock();
        next += period;
        // A consumer that fell far behind restarts the clock instead of bursting.
        const auto now = std::chrono::steady_clock::now();
        if (next + 4 * period < now) next = now;
    }
}

}  // namespace platform::capture
