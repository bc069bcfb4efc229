#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/capture/CFrameEncoder.h"
#include "platform/capture/CSimulatedCapturePin.h"
#include "platform/capture/CTestPattern.h"
#include "platform/capture/ISimulatedCameraControl.h"
#include "platform/capture/MovingPicture.h"
#include "platform/capture/SimulatedDeviceState.h"
#include "platform/capture/v4l2/IV4l2CameraControls.h"
#include "platform/media/CBaseFilter.h"
#include "platform/media/IAMExtTransport.h"
#include "platform/media/IPropertyPage.h"

namespace platform::capture {

// A simulated camera or camcorder: one capture pin, and a streaming thread
// that sends the test pattern at the negotiated size and rate while the
// filter runs. A device told to disappear stops sending at that time,
// reports EC_DEVICE_LOST (device removed) to its graph and can no longer be
// bound. A webcam that moves itself offers its pan, tilt and zoom as V4L2
// camera controls, and its picture follows them.
// Thread rule: state changes on the graph's thread; frames on the camera's own streaming thread.
// Lock rule: m_lock is the filter lock; m_threadLock guards the thread's flags; the thread takes neither while delivering.
class CSimulatedCamera : public CBaseFilter,
                         public ISpecifyPropertyPages,
                         public ISimulatedCameraControl,
                         public v4l2::IV4l2CameraControls {
public:
    CSimulatedCamera(const SimulatedDevice& device, std::shared_ptr<SimulatedDeviceState> state);
    ~CSimulatedCamera() override;
    DECLARE_IUNKNOWN

    // A DV camcorder also answers for its external transport (IAMExtTransport),
    // a webcam that moves itself for its camera controls (IV4l2CameraControls).
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    HRESULT GetPages(std::vector<CLSID>* pages) override;
    HRESULT GetBrightness(std::int32_t* value) override;
    HRESULT SetBrightness(std::int32_t value) override;
    HRESULT GetControls(std::vector<v4l2::V4l2Control>* controls) override;
    HRESULT SetControl(std::uint32_t id, std::int32_t value) override;

    CSimulatedCapturePin& CapturePin() { return *m_pin; }
    std::uint64_t FramesSent() const { return m_sent.load(); }

private:
    void StreamingThread();
    void StartThread();
    void StopThread();
    // One frame into a fresh sample; false when the thread should stop sending.
    bool SendFrame(std::uint64_t frame, REFERENCE_TIME interval);
    // The test pattern, enlarged about its centre as far as a camcorder's optical
    // zoom stands, or seen where a webcam's own pan, tilt and zoom point it.
    // With a moving picture, that drawn over the pattern where its path stands at the frame's time.
    void RenderPicture(std::uint8_t* picture, int width, int height, std::uint64_t frame, std::uint64_t ms);
    // Lightens or darkens the picture by the camera page's brightness.
    void ApplyBrightness(std::uint8_t* picture, int width, int height);

    const SimulatedDevice m_device;
    const std::shared_ptr<SimulatedDeviceState> m_state;
    CriticalSection m_lock;
    std::unique_ptr<CSimulatedCapturePin> m_pin;
    ComPtr<IAMExtTransport> m_transport;  // DV camcorders only; set in the constructor

    std::mutex m_threadLock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_quit = false;  // guarded by m_threadLock
    bool m_everRan = false;  // guarded by m_threadLock
    std::chrono::steady_clock::time_point m_firstRun;  // guarded by m_threadLock
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::int32_t> m_brightness{kNeutralSimulatedBrightness};

    // Owned by the streaming thread.
    CTestPattern m_pattern;
    MovingPicture m_movingPicture;  // loaded in the constructor, drawn by the streaming thread
    CFrameEncoder m_encoder;
    std::vector<std::uint8_t> m_rgb;
    std::vector<std::uint8_t> m_unzoomed;
    std::vector<int> m_zoomColumns;
    std::vector<int> m_zoomRows;
};

}  // namespace platform::capture
