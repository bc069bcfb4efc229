#pragma once
#include <atomic>
#include <memory>

#include "platform/media/CBaseFilter.h"
#include "platform/media/CPosPassThru.h"
#include "platform/media/CRenderedInputPin.h"

inline constexpr platform::GUID CLSID_Dump = platform::MakeGuid("c9b896fd-d92f-416f-8271-1b66191ff6eb");

class CDump;

// The null sink's filter. Its references are the CDump's.
// Thread rule: state changes on the graph's thread.
// Lock rule: Stop, Pause and Run take the CDump's filter lock.
class CDumpFilter : public platform::CBaseFilter {
public:
    CDumpFilter(CDump* dump, platform::CriticalSection* lock, platform::HRESULT* phr);

    platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override;
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;

    platform::CBasePin* GetPin(int n) override;
    int GetPinCount() override { return 1; }

    platform::HRESULT Stop() override;
    platform::HRESULT Pause() override;
    platform::HRESULT Run(platform::REFERENCE_TIME start) override;

private:
    CDump* const m_dump;
};

// Thread rule: Receive on the streaming thread; connection on the graph's thread.
// Lock rule: Receive under the receive lock; EndOfStream under the filter lock; never both.
class CDumpInputPin : public platform::CRenderedInputPin {
public:
    CDumpInputPin(CDump* dump, platform::CBaseFilter* filter, platform::CriticalSection* lock,
                  platform::CriticalSection* receiveLock, platform::HRESULT* phr);

    platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE* mt) override;
    platform::HRESULT BreakConnect() override;
    platform::HRESULT ReceiveCanBlock() override { return platform::S_FALSE; }
    platform::HRESULT Receive(platform::IMediaSample* sample) override;
    platform::HRESULT EndOfStream() override;
    platform::HRESULT NewSegment(platform::REFERENCE_TIME start, platform::REFERENCE_TIME stop, double rate) override;

private:
    CDump* const m_dump;
    platform::CriticalSection* const m_receiveLock;
    platform::REFERENCE_TIME m_lastSampleTime = 0;  // guarded by the receive lock
};

// The null sink: takes exactly the cropper's 24-bit RGB video and discards
// every sample, so that the splitter's first output always carries that format.
// Thread rule: the graph's thread, except Receive (streaming thread).
// Lock rule: m_lock is the filter lock, m_receiveLock the receive lock; the two are never held together.
class CDump : public platform::CUnknown, public platform::IUnknown {
public:
    CDump(platform::IUnknown* outer, platform::HRESULT* phr);
    ~CDump() override;
    DECLARE_IUNKNOWN
    platform::HRESULT NonDelegatingQueryInterface(const platform::IID& iid, void** object) override;

    platform::IBaseFilter* Filter() const { return m_filter.get(); }
    // Samples taken since creation (their data is never touched).
    std::uint64_t SamplesReceived() const { return m_received.load(); }

private:
    friend class CDumpInputPin;
    friend class CDumpFilter;
    std::unique_ptr<platform::CriticalSection> m_lock;
    std::unique_ptr<platform::CriticalSection> m_receiveLock;
    std::unique_ptr<CDumpFilter> m_filter;
    std::unique_ptr<CDumpInputPin> m_pin;
    platform::ComPtr<platform::CPosPassThru> m_position;  // made on the first request; guarded by m_lock
    std::atomic<std::uint64_t> m_received{0};
};
