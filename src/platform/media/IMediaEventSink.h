#pragma once
#include <cstdint>

#include "platform/media/IUnknown.h"

namespace platform {

using LONG_PTR = std::intptr_t;

inline constexpr std::int32_t EC_COMPLETE = 0x01;
inline constexpr std::int32_t EC_ERRORABORT = 0x03;  // param1: the failure code
inline constexpr std::int32_t EC_DEVICE_LOST = 0x1F;  // param1: the filter's IUnknown, param2: 0 removed, 1 back

// How filters report to their graph.
class IMediaEventSink : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaEventSink;
    virtual HRESULT Notify(std::int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

}  // namespace platform
