#pragma once
#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_IAMCrossbar = MakeGuid("c6e13380-30ac-11d0-a18c-00a0c9118956");

// A capture device's input switch. The program only looks it up to offer the
// crossbar's settings pages, so no routing operation is declared here.
class IAMCrossbar : public IUnknown {
public:
    static constexpr GUID iid = IID_IAMCrossbar;
};

}  // namespace platform
