#pragma once
#include "platform/media/IUnknown.h"

namespace platform {

using OAFilterState = std::int32_t;  // 0 stopped, 1 paused, 2 running

class IMediaControl : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaControl;
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // S_OK when settled, VFW_S_STATE_INTERMEDIATE while the change goes on.
    virtual HRESULT GetState(std::int32_t timeoutMs, OAFilterState* state) = 0;
};

}  // namespace platform
