#pragma once
// The names of a graph's filters in the graph's own order, for tests that
// check what a build or an intelligent connect put into it.
#include <string>
#include <vector>

#include "platform/media/IFilterGraph.h"

namespace test {

inline std::vector<std::string> FilterNames(platform::IFilterGraph* graph) {
    std::vector<platform::ComPtr<platform::IBaseFilter>> filters;
    graph->EnumFilters(&filters);
    std::vector<std::string> names;
    for (auto& filter : filters) {
        platform::FILTER_INFO info;
        filter->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        names.push_back(info.achName);
    }
    return names;
}

}  // namespace test
