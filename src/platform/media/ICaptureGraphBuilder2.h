#pragma once
#include "platform/media/IGraphBuilder.h"

namespace platform {

class ICaptureGraphBuilder2 : public IUnknown {
public:
    static constexpr GUID iid = IID_ICaptureGraphBuilder2;
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // Looks on the filter's output pins of `category` (and major type, when
    // given) and then on the filter itself for the interface.
    virtual HRESULT FindInterface(const GUID* category, const GUID* majorType, IBaseFilter* filter,
                                  const IID& iid, void** object) = 0;
    // The index-th pin of the direction, category and major type, optionally only unconnected ones.
    virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* majorType,
                            bool unconnected, int index, IPin** pin) = 0;
};

}  // namespace platform
