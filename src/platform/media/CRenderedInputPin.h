#pragma once
#include "platform/media/CBaseInputPin.h"

namespace platform {

// The input pin of a filter that ends the stream (a renderer): end of stream
// is reported to the graph as EC_COMPLETE instead of being passed on.
// Thread rule: as CBaseInputPin.
// Lock rule: as CBaseInputPin.
class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
                      const std::string& name)
        : CBaseInputPin(objectName, filter, lock, phr, name) {}

    HRESULT EndOfStream() override;
};

}  // namespace platform
