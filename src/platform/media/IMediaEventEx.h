#pragma once
#include "platform/media/IMediaEventSink.h"
#include "platform/message/Window.h"

namespace platform {

// The graph's event queue as its owner reads it.
class IMediaEventEx : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaEventEx;
    // Waits up to timeoutMs for the next event; E_ABORT when none came.
    virtual HRESULT GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2,
                             std::int32_t timeoutMs) = 0;
    // Gives back what GetEvent handed over (the interface of EC_DEVICE_LOST).
    virtual HRESULT FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
    // From now on every queued event posts `message` with wParam 0 and
    // lParam `instance`; a null window stops the posting.
    virtual HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) = 0;
};

}  // namespace platform
