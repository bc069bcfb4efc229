#pragma once
#include <optional>
#include <string>

#include "platform/kernel/CriticalSection.h"
#include "platform/media/ComPtr.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IKsPropertySet.h"
#include "platform/media/IPin.h"

namespace platform {

class CBaseFilter;

// The connection logic shared by every pin. A pin lives inside its filter:
// its references are the filter's, so holding a pin keeps the filter alive.
// Thread rule: connection calls come from the thread that builds the graph; streaming calls from the streaming thread.
// Lock rule: connection state is guarded by the filter's lock (m_lock).
class CBasePin : public IPin, public IKsPropertySet {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* phr,
             const std::string& name, PIN_DIRECTION dir);
    virtual ~CBasePin();
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override;
    ULONG Release() override;
    virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** object);

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(std::string* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IKsPropertySet: answers AMPROPERTY_PIN_CATEGORY for pins that have a category.
    HRESULT Get(const GUID& set, std::uint32_t id, void* instance, std::uint32_t instanceLength, void* data,
                std::uint32_t dataLength, std::uint32_t* returned) override;

    // What a derived pin decides.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt);
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    // Called when the filter leaves and enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return static_cast<bool>(m_connected); }
    IPin* GetConnected() const { return m_connected.get(); }
    const AM_MEDIA_TYPE& CurrentMediaType() const { return m_mt; }
    const std::string& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_dir; }
    void SetCategory(const GUID& category) { m_category = category; }
    bool IsStopped() const;

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* mt);
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt);
    void ClearConnection();

    CBaseFilter* const m_filter;
    CriticalSection* const m_lock;
    const std::string m_name;
    const PIN_DIRECTION m_dir;
    const std::string m_objectName;
    ComPtr<IPin> m_connected;  // guarded by m_lock
    AM_MEDIA_TYPE m_mt;        // guarded by m_lock
    std::optional<GUID> m_category;
    REFERENCE_TIME m_segmentStart = 0, m_segmentStop = 0;
    double m_segmentRate = 1.0;
};

// A pin type without a partial type: every field but the format names something.
bool IsPartialMediaType(const AM_MEDIA_TYPE* mt);
// True when `mt` agrees with the partial `pattern` (null fields match anything).
bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* pattern);

}  // namespace platform
