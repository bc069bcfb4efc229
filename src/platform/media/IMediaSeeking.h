#pragma once
#include "platform/media/IUnknown.h"
#include "platform/media/VideoHeaders.h"

namespace platform {

// Position queries, passed upstream by renderers. Live capture has no
// duration, so only the current position is offered.
class IMediaSeeking : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaSeeking;
    virtual HRESULT GetCurrentPosition(REFERENCE_TIME* position) = 0;
};

}  // namespace platform
