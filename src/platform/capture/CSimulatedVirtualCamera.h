#pragma once
#include <memory>

#include "platform/media/CBaseFilter.h"
#include "platform/media/CBaseInputPin.h"
#include "platform/media/CFrameKeeper.h"
#include "platform/media/IVideoFrameTap.h"

namespace platform::capture {

class CSimulatedVirtualCamera;

// Thread rule: as CBaseInputPin.
// Lock rule: as CBaseInputPin.
class CVirtualCameraInputPin : public CBaseInputPin {
public:
    CVirtualCameraInputPin(CSimulatedVirtualCamera* camera, CriticalSection* lock);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }
    HRESULT Receive(IMediaSample* sample) override;

private:
    CSimulatedVirtualCamera* const m_camera;
};

// The simulated stand-in for the virtual camera's own filter: it takes the
// pictures meant for the webcam applications on its input pin and keeps the last one.
// Thread rule: connection on the graph's thread; Receive on the streaming thread.
// Lock rule: m_lock is the filter lock; the frame has the keeper's own lock.
class CSimulatedVirtualCamera : public CBaseFilter, public IVideoFrameTap {
public:
    CSimulatedVirtualCamera();
    ~CSimulatedVirtualCamera() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }

    bool GetLatestFrame(std::vector<std::uint8_t>* pixels, int* width, int* height) override;
    std::uint64_t FramesReceived() override { return m_frames.Count(); }

private:
    friend class CVirtualCameraInputPin;
    CriticalSection m_lock;
    std::unique_ptr<CVirtualCameraInputPin> m_pin;
    CFrameKeeper m_frames;
};

}  // namespace platform::capture
