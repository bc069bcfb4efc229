#pragma once
#include <cstdint>
#include <vector>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_IVideoFrameTap = MakeGuid("8d5c2f3e-4a7b-4c61-9e0d-2b1f6a9c7e41");

// The last picture a sink kept, for whoever shows it (and for tests).
class IVideoFrameTap : public IUnknown {
public:
    static constexpr GUID iid = IID_IVideoFrameTap;
    // Copies the last frame out; false before the first frame.
    virtual bool GetLatestFrame(std::vector<std::uint8_t>* pixels, int* width, int* height) = 0;
    // Frames received since the filter was created.
    virtual std::uint64_t FramesReceived() = 0;
};

}  // namespace platform
