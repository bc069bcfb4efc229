#pragma once
#include "platform/media/CUnknown.h"
#include "platform/media/ICaptureGraphBuilder2.h"

namespace platform {

// Finds pins and interfaces of capture filters by pin category.
// Thread rule: the graph owner's thread.
// Lock rule: none; it only holds the graph.
class CCaptureGraphBuilder2 : public CUnknown, public ICaptureGraphBuilder2 {
public:
    CCaptureGraphBuilder2() : CUnknown("CCaptureGraphBuilder2") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT SetFiltergraph(IGraphBuilder* graph) override;
    HRESULT GetFiltergraph(IGraphBuilder** graph) override;
    HRESULT FindInterface(const GUID* category, const GUID* majorType, IBaseFilter* filter, const IID& iid,
                          void** object) override;
    HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* majorType,
                    bool unconnected, int index, IPin** pin) override;

private:
    ComPtr<IGraphBuilder> m_graph;
};

// The pin's category through its property set, or GUID_NULL when it has none.
GUID PinCategory(IPin* pin);

}  // namespace platform
