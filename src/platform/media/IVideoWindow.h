/*
 * Lets a program host a renderer's picture in one of its own windows. Owner, style, rectangle,
 * visibility and auto-show each have a setter and a matching getter; the message drain can only be
 * set.
 */
#pragma once
#include "platform/media/IUnknown.h"
#include "platform/message/Window.h"

namespace platform {

// Separate bits, so they combine with a bitwise or: both together give 0x42000000, which still
// fits the signed 32-bit style.
inline constexpr std::int32_t WS_CHILD = 0x40000000;
inline constexpr std::int32_t WS_CLIPCHILDREN = 0x02000000;

// Where and whether a renderer shows its picture.
class IVideoWindow : public IUnknown {
public:
    static constexpr GUID iid = IID_IVideoWindow;
    virtual HRESULT put_Owner(HWND owner) = 0;
    virtual HRESULT get_Owner(HWND* owner) = 0;
    virtual HRESULT put_WindowStyle(std::int32_t style) = 0;
    virtual HRESULT get_WindowStyle(std::int32_t* style) = 0;
    virtual HRESULT put_MessageDrain(HWND drain) = 0;
    // Takes a size, not a right and bottom edge: the area from (10, 20) to (330, 260) is passed as
    // 10, 20, 320, 240.
    virtual HRESULT SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width,
                                      std::int32_t height) = 0;
    virtual HRESULT GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                      std::int32_t* height) = 0;
    virtual HRESULT put_Visible(bool visible) = 0;
    virtual HRESULT get_Visible(bool* visible) = 0;
    virtual HRESULT put_AutoShow(bool autoShow) = 0;
    virtual HRESULT get_AutoShow(bool* autoShow) = 0;
};

}  // namespace platform
