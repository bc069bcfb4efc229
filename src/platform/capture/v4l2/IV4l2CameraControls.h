#pragma once
#include <vector>

#include "platform/capture/v4l2/CV4l2Device.h"
#include "platform/media/IUnknown.h"

namespace platform::capture::v4l2 {

inline constexpr GUID IID_IV4l2CameraControls = MakeGuid("5f0b3a52-8d1e-4c61-9a7e-2b6f40c9d813");

// The user controls of a V4L2 camera, as its settings pages reach them.
class IV4l2CameraControls : public IUnknown {
public:
    static constexpr GUID iid = IID_IV4l2CameraControls;
    // The controls with their values as the device reports them now.
    virtual HRESULT GetControls(std::vector<V4l2Control>* controls) = 0;
    // Writes one control at once (a button is pressed by any value); E_FAIL when the device refuses.
    virtual HRESULT SetControl(std::uint32_t id, std::int32_t value) = 0;
};

}  // namespace platform::capture::v4l2
