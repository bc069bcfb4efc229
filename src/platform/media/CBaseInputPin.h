#pragma once
#include <atomic>

#include "platform/media/CBasePin.h"
#include "platform/media/IMemInputPin.h"

namespace platform {

// An input pin that takes samples.
// Thread rule: connection on the graph's thread; Receive on the streaming thread.
// Lock rule: as CBasePin; Receive takes no filter lock (derived pins use their own receive lock).
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
                  const std::string& name);

    HRESULT QueryInterface(const IID& iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // The checks every derived Receive starts with: S_OK to go on.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    bool IsReadOnly() const { return m_readOnly; }
    IMemAllocator* Allocator() const { return m_allocator.get(); }

protected:
    HRESULT CheckStreaming();

    ComPtr<IMemAllocator> m_allocator;
    bool m_readOnly = false;
    std::atomic<bool> m_flushing{false};
};

}  // namespace platform
