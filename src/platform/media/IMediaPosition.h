#pragma once
#include "platform/media/IUnknown.h"
#include "platform/media/VideoHeaders.h"

namespace platform {

// Seconds, as the older position interface counts them.
using REFTIME = double;

// The older position queries, answered like IMediaSeeking by renderers that
// pass them upstream. Live capture has no duration: only the current position.
class IMediaPosition : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaPosition;
    virtual HRESULT get_CurrentPosition(REFTIME* seconds) = 0;
};

}  // namespace platform
