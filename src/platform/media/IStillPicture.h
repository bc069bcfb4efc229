#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_IStillPicture = MakeGuid("6f2a9d41-7c3e-4b85-a1d0-93e4c6b2f058");

// A sink that can be handed one picture outside the stream, while its graph
// is stopped: what its readers see until frames flow again.
class IStillPicture : public IUnknown {
public:
    static constexpr GUID iid = IID_IStillPicture;
    // `picture`: 24-bit BGR, rows bottom-up, width x 3 bytes each, at the
    // size of the sink's connection. S_OK once it is out; VFW_E_NOT_CONNECTED
    // without a connection; E_INVALIDARG for another size.
    virtual HRESULT ShowStill(const std::uint8_t* picture, int width, int height) = 0;
};

}  // namespace platform
