#pragma once
#include "platform/media/IBaseFilter.h"

namespace platform {

inline constexpr std::size_t kMaxFilterName = 128;

// A set of filters and the connections between them.
class IFilterGraph : public IUnknown {
public:
    static constexpr GUID iid = IID_IFilterGraph;
    // The graph keeps one reference to the filter until it is removed.
    virtual HRESULT AddFilter(IBaseFilter* filter, const std::string& name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // In the order they were added, each with one reference.
    virtual HRESULT EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) = 0;
    virtual HRESULT FindFilterByName(const std::string& name, IBaseFilter** filter) = 0;
    // Connects exactly these two pins; no filter is added.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    // Breaks the connection at this pin only (the other end is its own call).
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

}  // namespace platform
