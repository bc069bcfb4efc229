#pragma once
#include "platform/media/CUnknown.h"
#include "platform/media/IMediaPosition.h"
#include "platform/media/IMediaSeeking.h"
#include "platform/media/IPin.h"

namespace platform {

// Answers position questions put to a renderer, in either interface, by
// asking the filter upstream of its input pin.
// Thread rule: the graph's thread.
// Lock rule: none of its own; the pin's connection is read through the pin.
class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT GetCurrentPosition(REFERENCE_TIME* position) override;
    HRESULT get_CurrentPosition(REFTIME* seconds) override;

private:
    IPin* const m_pin;  // the renderer's input pin; the renderer owns both
};

}  // namespace platform
