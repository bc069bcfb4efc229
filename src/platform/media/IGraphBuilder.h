#pragma once
#include "platform/media/IFilterGraph.h"

namespace platform {

class IGraphBuilder : public IFilterGraph {
public:
    static constexpr GUID iid = IID_IGraphBuilder;
    // Connects directly when the pins agree, otherwise through a converter
    // that the graph adds; VFW_E_CANNOT_CONNECT when nothing bridges them.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
};

}  // namespace platform
