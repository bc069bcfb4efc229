#pragma once
#include "platform/media/IMemAllocator.h"

namespace platform {

// The sample-taking side of an input pin.
class IMemInputPin : public IUnknown {
public:
    static constexpr GUID iid = IID_IMemInputPin;
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;  // S_OK or S_FALSE
};

}  // namespace platform
