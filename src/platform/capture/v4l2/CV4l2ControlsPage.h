#pragma once
#include "platform/capture/v4l2/IV4l2CameraControls.h"
#include "platform/media/CBasePropertyPage.h"

namespace platform::capture::v4l2 {

inline constexpr GUID CLSID_V4l2PictureControlsPage = MakeGuid("0c8e27d4-5b61-4f3a-b2d9-7a14e6c05f21");
inline constexpr GUID CLSID_V4l2CameraControlsPage = MakeGuid("9d3f6a10-2c47-4e85-8b1f-c5e2a7d49036");
inline constexpr const char* kPictureControlsPageTitle = "Video Proc Amp";
inline constexpr const char* kCameraControlsPageTitle = "Camera Control";
inline constexpr const char* kBooleanOff = "Off";
inline constexpr const char* kBooleanOn = "On";

// A page of a V4L2 camera's controls: the picture controls (brightness,
// contrast and the rest of the user class) or all others (exposure, focus,
// zoom...). Integers are ranges, booleans check boxes, menus choices and
// buttons buttons. Every edit goes to the device at once, so the picture
// changes while the user moves a slider; Apply has nothing left to write.
// Thread rule: the user-interface thread. Lock rule: none.
class CV4l2ControlsPage : public CBasePropertyPage {
public:
    enum class Which { Picture, Camera };
    explicit CV4l2ControlsPage(Which which);

    // Makes both page classes known to CoCreateInstance; once per process is enough, more is harmless.
    static void Register();
    static bool IsPictureControl(std::uint32_t id);

    HRESULT SetFieldValue(int index, std::int32_t value) override;

protected:
    bool OnConnect(IUnknown* object) override;
    void OnDisconnect() override;
    HRESULT OnApply() override { return S_OK; }

private:
    const Which m_which;
    ComPtr<IV4l2CameraControls> m_controls;
    std::vector<V4l2Control> m_shown;  // in field order
};

}  // namespace platform::capture::v4l2
