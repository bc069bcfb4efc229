#pragma once
#include "platform/media/CBasePin.h"
#include "platform/media/IMemInputPin.h"

namespace platform {

// An output pin that delivers samples from an allocator agreed with the input pin.
// Thread rule: connection on the graph's thread; GetDeliveryBuffer and Deliver on the streaming thread.
// Lock rule: as CBasePin; the allocator and input pin are set only while stopped.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
                   const std::string& name);

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }

    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Asks the input pin for its allocator, then falls back to a pool of our own.
    virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                              std::uint32_t flags);
    // VFW_E_NOT_CONNECTED when nothing is connected.
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator* Allocator() const { return m_allocator.get(); }

protected:
    ComPtr<IMemAllocator> m_allocator;  // set while connected
    ComPtr<IMemInputPin> m_input;       // the connected pin's sample side
};

}  // namespace platform
