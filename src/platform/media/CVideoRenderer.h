#pragma once
#include "platform/media/CBaseFilter.h"
#include "platform/media/CFrameKeeper.h"
#include "platform/media/CRenderedInputPin.h"
#include "platform/media/IVideoFrameTap.h"
#include "platform/media/IVideoWindow.h"

namespace platform {

class CVideoRenderer;

// Thread rule: as CRenderedInputPin.
// Lock rule: as CRenderedInputPin.
class CVideoRendererInputPin : public CRenderedInputPin {
public:
    CVideoRendererInputPin(CVideoRenderer* renderer, CriticalSection* lock, HRESULT* phr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }
    HRESULT Receive(IMediaSample* sample) override;

private:
    CVideoRenderer* const m_renderer;
};

// The preview renderer. It keeps the latest 24-bit picture and the window
// placement it is given; the window that shows the picture is the user
// interface's (it reads the frame through IVideoFrameTap). It never holds up
// the streaming thread.
// Thread rule: window calls on the user-interface thread; Receive on the streaming thread.
// Lock rule: m_csFilter guards state and window fields; the frame has its own keeper lock.
class CVideoRenderer : public CBaseFilter, public IVideoWindow, public IVideoFrameTap {
public:
    CVideoRenderer();
    ~CVideoRenderer() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT put_Owner(HWND owner) override;
    HRESULT get_Owner(HWND* owner) override;
    HRESULT put_WindowStyle(std::int32_t style) override;
    HRESULT get_WindowStyle(std::int32_t* style) override;
    HRESULT put_MessageDrain(HWND drain) override;
    HRESULT SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
    HRESULT GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                              std::int32_t* height) override;
    HRESULT put_Visible(bool visible) override;
    HRESULT get_Visible(bool* visible) override;
    HRESULT put_AutoShow(bool autoShow) override;
    HRESULT get_AutoShow(bool* autoShow) override;

    bool GetLatestFrame(std::vector<std::uint8_t>* pixels, int* width, int* height) override;
    std::uint64_t FramesReceived() override { return m_frames.Count(); }

private:
    friend class CVideoRendererInputPin;
    CriticalSection m_csFilter;
    CVideoRendererInputPin* m_pin = nullptr;
    CFrameKeeper m_frames;
    HWND m_owner = nullptr, m_drain = nullptr;  // guarded by m_csFilter
    std::int32_t m_style = 0;                   // guarded by m_csFilter
    std::int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;  // guarded by m_csFilter
    bool m_visible = false, m_autoShow = true;  // guarded by m_csFilter
};

}  // namespace platform
