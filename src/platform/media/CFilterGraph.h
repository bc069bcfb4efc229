#pragma once
#include <vector>

#include "platform/kernel/CriticalSection.h"
#include "platform/media/CMediaEventQueue.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IGraphBuilder.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IMediaEventEx.h"

namespace platform {

// The filter graph manager: membership, connections, state and events.
// Filters change state downstream first when starting and upstream first
// when stopping, so no sample ever meets a stopped filter on its way.
// Thread rule: everything but Notify on the thread that owns the graph; Notify from any thread.
// Lock rule: m_lock guards the filter list and the state; it is held across state changes of the filters.
class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink {
public:
    explicit CFilterGraph(WindowPoster poster = PostToWindow);
    ~CFilterGraph() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    // IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const std::string& name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) override;
    HRESULT FindFilterByName(const std::string& name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT Connect(IPin* out, IPin* in) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(std::int32_t timeoutMs, OAFilterState* state) override;

    // IMediaEventEx
    HRESULT GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs) override;
    HRESULT FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) override;

    // IMediaEventSink
    HRESULT Notify(std::int32_t code, LONG_PTR param1, LONG_PTR param2) override;

private:
    struct Member {
        ComPtr<IBaseFilter> filter;
        std::string name;
    };
    std::vector<IBaseFilter*> DownstreamFirst();
    std::string UniqueName(const std::string& wanted);
    HRESULT ChangeState(FILTER_STATE target);

    CriticalSection m_lock;
    std::vector<Member> m_filters;  // guarded by m_lock, in the order added
    FILTER_STATE m_state = State_Stopped;  // guarded by m_lock
    CMediaEventQueue m_events;
};

}  // namespace platform
