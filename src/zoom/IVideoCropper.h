#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"
#include "zoom/FrameCallback.h"

inline constexpr platform::GUID IID_IVideoCropper = platform::MakeGuid("2b3c6adc-a974-42e4-b07a-e174781c8b01");

// The video cropper's control interface. Every method returns S_OK.
class IVideoCropper : public platform::IUnknown {
public:
    static constexpr platform::GUID iid = IID_IVideoCropper;
    // Negative x and y are stored as 0; width and height take effect at the
    // next connection of the output pin.
    virtual platform::HRESULT SetParameters(std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height) = 0;
    virtual platform::HRESULT GetParameters(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                            std::int32_t* height) = 0;
    virtual platform::HRESULT GetInputSize(std::int32_t* width, std::int32_t* height) = 0;
    // A null callback removes the one registered.
    virtual platform::HRESULT SetCallback(FrameCallback callback, void* context) = 0;
};
