#pragma once
#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_IAMTVTuner = MakeGuid("211a8766-03ac-11d1-8d13-00aa00bd8339");

// A capture device's television tuner. The program only looks it up to offer
// the tuner's settings pages, so no tuning operation is declared here.
class IAMTVTuner : public IUnknown {
public:
    static constexpr GUID iid = IID_IAMTVTuner;
};

}  // namespace platform
