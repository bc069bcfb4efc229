#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/capture/v4l2/CV4l2CapturePin.h"
#include "platform/capture/v4l2/CV4l2Device.h"
#include "platform/capture/v4l2/IV4l2CameraControls.h"
#include "platform/media/CBaseFilter.h"
#include "platform/media/IPropertyPage.h"

namespace platform::capture::v4l2 {

// A V4L2 camera as a capture filter: one capture pin, and a streaming
// thread that dequeues the device's memory-mapped buffers, copies each
// frame into a sample and delivers it while the filter runs. A device that
// goes away (ENODEV, or POLLERR while streaming) is reported once as
// EC_DEVICE_LOST with "device removed" (0); other stream failures as
// EC_ERRORABORT.
// Thread rule: state changes, formats and controls on the graph's thread; frames on the camera's own thread.
// Lock rule: m_lock is the filter lock; m_threadLock guards the thread's start and stop; the thread takes neither while delivering.
class CV4l2Camera : public CBaseFilter, public ISpecifyPropertyPages, public IV4l2CameraControls {
public:
    static constexpr int kPollSliceMs = 50;  // how soon the thread notices a stop

    explicit CV4l2Camera(std::unique_ptr<CV4l2Device> device);
    ~CV4l2Camera() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    // The camera's own pages: one for its picture controls, one for its camera controls, each when it has some.
    HRESULT GetPages(std::vector<CLSID>* pages) override;
    HRESULT GetControls(std::vector<V4l2Control>* controls) override;
    HRESULT SetControl(std::uint32_t id, std::int32_t value) override;

    CV4l2CapturePin& CapturePin() { return *m_pin; }
    std::uint64_t FramesSent() const { return m_sent.load(); }

private:
    // Sets the connection's format on the device and starts its stream; a failure code when it cannot.
    HRESULT StartDevice();
    void StreamingThread();
    void StopThread();
    // One frame into a sample and downstream; false when the thread should stop sending.
    bool SendFrame(const DequeuedFrame& frame);
    // Stamps and delivers a sample that holds the frame; false when the stream must stop.
    bool DeliverFrame(IMediaSample* sample, const DequeuedFrame& frame);

    const std::unique_ptr<CV4l2Device> m_device;
    CriticalSection m_lock;
    std::unique_ptr<CV4l2CapturePin> m_pin;

    std::mutex m_threadLock;
    std::condition_variable m_wake;  // tells an idle thread to quit
    std::thread m_thread;  // guarded by m_threadLock
    std::atomic<bool> m_quit{false};
    std::atomic<std::uint64_t> m_sent{0};

    // Set by StartDevice before the thread starts; read by the thread only.
    BufferLayout m_layout;
    std::int64_t m_firstTimestampUs = -1;
    REFERENCE_TIME m_interval = 0;
};

}  // namespace platform::capture::v4l2
