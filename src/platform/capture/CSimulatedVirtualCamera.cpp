#include "platform/capture/CSimulatedVirtualCamera.h"

namespace platform::capture {

CVirtualCameraInputPin::CVirtualCameraInputPin(CSimulatedVirtualCamera* camera, CriticalSection* lock)
    : CBaseInputPin("virtual camera input", camera, lock, nullptr, "Input"), m_camera(camera) {}

HRESULT CVirtualCameraInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return IsRgb24Video(*mt) || IsYuy2Video(*mt) ? S_OK : S_FALSE;
}

HRESULT CVirtualCameraInputPin::CompleteConnect(IPin* pin) {
    const BITMAPINFOHEADER& bih = m_mt.VideoInfo()->bmiHeader;
    m_camera->m_frames.Prepare(bih.biWidth, bih.biHeight, DibSize(bih),
                               IsYuy2Video(m_mt) ? FramePixels::Yuy2TopDown : FramePixels::Bgr24BottomUp);
    return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CVirtualCameraInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Compared with S_OK rather than tested with FAILED, because S_FALSE is a success code that
    // also means the sample was not taken, as during a flush.
    if (hr != S_OK) return hr;
    m_camera->m_frames.Keep(sample);
    return S_OK;
}

CSimulatedVirtualCamera::CSimulatedVirtualCamera() : CBaseFilter("simulated virtual camera", &m_lock, GUID_NULL) {
    m_pin = std::make_unique<CVirtualCameraInputPin>(this, &m_lock);
}

CSimulatedVirtualCamera::~CSimulatedVirtualCamera() = default;

HRESULT CSimulatedVirtualCamera::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IVideoFrameTap) return GetInterface(static_cast<IVideoFrameTap*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

bool CSimulatedVirtualCamera::GetLatestFrame(std::vector<std::uint8_t>* pixels, int* width, int* height) {
    return m_frames.Latest(pixels, width, height);
}

}  // namespace platform::capture
