#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr std::int32_t ED_RAW_EXT_DEV_CMD = 5016;
inline constexpr std::int32_t ED_MODE_RECORD = 4302;
inline constexpr std::int32_t ED_MODE_RECORD_FREEZE = 4904;
// The other transport modes a camcorder's tape can be in.
inline constexpr std::int32_t ED_MODE_PLAY = 4296;
inline constexpr std::int32_t ED_MODE_STOP = 4297;
inline constexpr std::int32_t ED_MODE_FREEZE = 4298;  // playback paused
inline constexpr std::int32_t ED_MODE_FF = 4300;
inline constexpr std::int32_t ED_MODE_REW = 4301;

// A camcorder's transport and its raw command channel (the camcorder's
// filter offers it; the commands themselves belong to the camcorder control).
class IAMExtTransport : public IUnknown {
public:
    static constexpr GUID iid = IID_IAMExtTransport;
    // With ED_RAW_EXT_DEV_CMD: *value is the command's length, `data` the
    // command bytes, overwritten with the response of the same layout.
    virtual HRESULT GetTransportBasicParameters(std::int32_t param, std::int32_t* value, std::uint8_t* data) = 0;
    virtual HRESULT put_Mode(std::int32_t mode) = 0;
    virtual HRESULT get_Mode(std::int32_t* mode) = 0;
};

}  // namespace platform
