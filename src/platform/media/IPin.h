#pragma once
#include <string>
#include <vector>

#include "platform/media/AM_MEDIA_TYPE.h"
#include "platform/media/IUnknown.h"

namespace platform {

class IBaseFilter;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

inline constexpr std::size_t kMaxPinName = 128;

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;  // holds one reference; the caller releases it
    PIN_DIRECTION dir = PINDIR_INPUT;
    std::string achName;
};

// One end of a connection between two filters.
class IPin : public IUnknown {
public:
    static constexpr GUID iid = IID_IPin;
    // Called on an output pin; `mt` null or partial lets the pins agree on a type.
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
    // Called on an input pin by the output pin that connects to it.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    // Breaks this end only; S_FALSE when it was not connected.
    virtual HRESULT Disconnect() = 0;
    // VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    virtual HRESULT QueryId(std::string* id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    // The types this pin prefers, best first.
    virtual HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

}  // namespace platform
