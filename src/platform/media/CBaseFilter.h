#pragma once
#include <atomic>
#include <string>

#include "platform/kernel/CriticalSection.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IBaseFilter.h"
#include "platform/media/IFilterGraph.h"
#include "platform/media/IMediaEventSink.h"

namespace platform {

class CBasePin;

// State, pins and graph membership shared by every filter.
// Thread rule: state changes and graph membership on the graph's thread; the state may be read from any thread.
// Lock rule: *m_lock (the derived filter's lock) guards state changes and pin lists.
class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* name, CriticalSection* lock, const CLSID& clsid);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT EnumPins(std::vector<ComPtr<IPin>>* pins) override;
    HRESULT FindPin(const std::string& id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    FILTER_STATE State() const { return m_state.load(); }
    // Reports to the graph's event queue; E_NOTIMPL outside a graph. Any thread.
    HRESULT NotifyEvent(std::int32_t code, LONG_PTR param1, LONG_PTR param2);
    IUnknown* Identity() { return static_cast<IBaseFilter*>(this); }

protected:
    CriticalSection* const m_lock;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    REFERENCE_TIME m_start = 0;
    IFilterGraph* m_graph = nullptr;      // not owned: the graph owns the filter
    std::atomic<IMediaEventSink*> m_sink{nullptr};  // the graph's, not owned; read by streaming threads without the lock
    std::string m_name;
    const CLSID m_clsid;
};

}  // namespace platform
