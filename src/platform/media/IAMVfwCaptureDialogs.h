#pragma once
#include "platform/media/IUnknown.h"
#include "platform/message/Window.h"

namespace platform {

inline constexpr GUID IID_IAMVfwCaptureDialogs = MakeGuid("d8d715a0-6e5e-11d0-b3f0-00aa003761c5");

// The driver dialogs of a Video-for-Windows capture device.
enum VfwCaptureDialogs {
    VfwCaptureDialog_Source = 0x01,
    VfwCaptureDialog_Format = 0x02,
    VfwCaptureDialog_Display = 0x04,
};

class IAMVfwCaptureDialogs : public IUnknown {
public:
    static constexpr GUID iid = IID_IAMVfwCaptureDialogs;
    // S_OK when the driver has that dialog, S_FALSE when not.
    virtual HRESULT HasDialog(int dialog) = 0;
    // Shows the dialog modally over `owner`.
    virtual HRESULT ShowDialog(int dialog, HWND owner) = 0;
};

}  // namespace platform
