#pragma once
#include "platform/media/IUnknown.h"

namespace platform::capture {

inline constexpr GUID IID_ISimulatedCameraControl = MakeGuid("a8737cb5-364b-450e-9f5b-827c99143477");

inline constexpr std::int32_t kMinSimulatedBrightness = 0;
inline constexpr std::int32_t kMaxSimulatedBrightness = 255;
// Leaves the test pattern as drawn.
inline constexpr std::int32_t kNeutralSimulatedBrightness = 128;

// The picture controls of a simulated camera, which its camera page shows.
class ISimulatedCameraControl : public IUnknown {
public:
    static constexpr GUID iid = IID_ISimulatedCameraControl;
    virtual HRESULT GetBrightness(std::int32_t* value) = 0;
    // E_INVALIDARG outside kMinSimulatedBrightness..kMaxSimulatedBrightness.
    virtual HRESULT SetBrightness(std::int32_t value) = 0;
};

}  // namespace platform::capture
