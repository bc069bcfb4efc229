#pragma once
#include <string>
#include <vector>

#include "platform/media/ComPtr.h"
#include "platform/media/IPin.h"

namespace platform {

class IFilterGraph;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct FILTER_INFO {
    std::string achName;
    IFilterGraph* pGraph = nullptr;  // holds one reference when set; the caller releases it
};

// Start, pause and stop, shared by every filter.
class IMediaFilter : public IUnknown {
public:
    static constexpr GUID iid = IID_IMediaFilter;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // VFW_S_STATE_INTERMEDIATE while a change is under way.
    virtual HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) = 0;
};

// A filter: its pins and its place in a graph.
class IBaseFilter : public IMediaFilter {
public:
    static constexpr GUID iid = IID_IBaseFilter;
    // The pins in their own order, each with one reference.
    virtual HRESULT EnumPins(std::vector<ComPtr<IPin>>* pins) = 0;
    virtual HRESULT FindPin(const std::string& id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph holds the filter; the filter only knows the graph (no reference).
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) = 0;
};

}  // namespace platform
