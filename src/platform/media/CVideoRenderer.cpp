#include "platform/media/CVideoRenderer.h"

namespace platform {

CVideoRendererInputPin::CVideoRendererInputPin(CVideoRenderer* renderer, CriticalSection* lock, HRESULT* phr)
    : CRenderedInputPin("Video renderer input", renderer, lock, phr, "Input"), m_renderer(renderer) {}

HRESULT CVideoRendererInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return IsRgb24Video(*mt) || IsYuy2Video(*mt) ? S_OK : S_FALSE;
}

HRESULT CVideoRendererInputPin::CompleteConnect(IPin* pin) {
    const BITMAPINFOHEADER& bih = m_mt.VideoInfo()->bmiHeader;
    m_renderer->m_frames.Prepare(bih.biWidth, bih.biHeight, DibSize(bih),
                                 IsYuy2Video(m_mt) ? FramePixels::Yuy2TopDown : FramePixels::Bgr24BottomUp,
                                 KeepMode::WhileRead);
    return CRenderedInputPin::CompleteConnect(pin);
}

HRESULT CVideoRendererInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // A sample the base pin does not accept with S_OK never replaces the kept picture.
    if (hr != S_OK) return hr;
    m_renderer->m_frames.Keep(sample);
    return S_OK;
}

CVideoRenderer::CVideoRenderer() : CBaseFilter("Video Renderer", &m_csFilter, CLSID_VideoRenderer) {
    HRESULT hr = S_OK;
    // The pin shares the filter's own lock, which exists by the time the body runs. The filter
    // owns the pin and deletes it in its destructor.
    m_pin = new CVideoRendererInputPin(this, &m_csFilter, &hr);
}

CVideoRenderer::~CVideoRenderer() { delete m_pin; }

HRESULT CVideoRenderer::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // Only the two added interfaces are answered here; IUnknown goes to CBaseFilter, so the
    // object's identity stays the one the base gives.
    if (iid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
    if (iid == IID_IVideoFrameTap) return GetInterface(static_cast<IVideoFrameTap*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CVideoRenderer::GetPin(int n) { return n == 0 ? m_pin : nullptr; }

HRESULT CVideoRenderer::put_Owner(HWND owner) {
    SingleLock guard(m_csFilter);
    m_owner = owner;
    return S_OK;
}
HRESULT CVideoRenderer::get_Owner(HWND* owner) {
    if (!owner) return E_POINTER;
    SingleLock guard(m_csFilter);
    *owner = m_owner;
    return S_OK;
}
HRESULT CVideoRenderer::put_WindowStyle(std::int32_t style) {
    SingleLock guard(m_csFilter);
    m_style = style;
    return S_OK;
}
HRESULT CVideoRenderer::get_WindowStyle(std::int32_t* style) {
    if (!style) return E_POINTER;
    SingleLock guard(m_csFilter);
    *style = m_style;
    return S_OK;
}
HRESULT CVideoRenderer::put_MessageDrain(HWND drain) {
    SingleLock guard(m_csFilter);
    m_drain = drain;
    return S_OK;
}
HRESULT CVideoRenderer::SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width,
                                          std::int32_t height) {
    // All four values change under one lock, so GetWindowPosition cannot return a mix of an old
    // and a new rectangle.
    SingleLock guard(m_csFilter);
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    return S_OK;
}
HRESULT CVideoRenderer::GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                          std::int32_t* height) {
    // Every pointer is tested before the first write, so a bad call leaves no partly filled
    // result.
    if (!left || !top || !width || !height) return E_POINTER;
    SingleLock guard(m_csFilter);
    *left = m_left;
    *top = m_top;
    *width = m_width;
    *height = m_height;
    return S_OK;
}
HRESULT CVideoRenderer::put_Visible(bool visible) {
    SingleLock guard(m_csFilter);
    m_visible = visible;
    return S_OK;
}
HRESULT CVideoRenderer::get_Visible(bool* visible) {
    if (!visible) return E_POINTER;
    SingleLock guard(m_csFilter);
    *visible = m_visible;
    return S_OK;
}
HRESULT CVideoRenderer::put_AutoShow(bool autoShow) {
    SingleLock guard(m_csFilter);
    // Stored on its own: changing it does not alter m_visible.
    m_autoShow = autoShow;
    return S_OK;
}
HRESULT CVideoRenderer::get_AutoShow(bool* autoShow) {
    if (!autoShow) return E_POINTER;
    SingleLock guard(m_csFilter);
    *autoShow = m_autoShow;
    return S_OK;
}

bool CVideoRenderer::GetLatestFrame(std::vector<std::uint8_t>* pixels, int* width, int* height) {
    // Does not take m_csFilter, so fetching a picture does not wait for connection or window
    // calls.
    return m_frames.Latest(pixels, width, height);
}

}  // namespace platform
