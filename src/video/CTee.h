#pragma once
#include <memory>
#include <vector>

#include "platform/media/CBaseFilter.h"
#include "platform/media/CBaseInputPin.h"
#include "platform/media/CBaseOutputPin.h"

inline constexpr platform::GUID CLSID_Tee = platform::MakeGuid("022b8142-0946-11cf-bcb1-444553540000");

class CTee;

// Thread rule: connection on the graph's thread; Receive on the streaming thread.
// Lock rule: the tee's filter lock for connection; Receive takes none (the output list only changes while stopped).
class CTeeInputPin : public platform::CBaseInputPin {
public:
    CTeeInputPin(CTee* tee, platform::HRESULT* phr);
    platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE* mt) override;
    platform::HRESULT Receive(platform::IMediaSample* sample) override;
    platform::HRESULT EndOfStream() override;
    platform::HRESULT NewSegment(platform::REFERENCE_TIME start, platform::REFERENCE_TIME stop, double rate) override;

private:
    CTee* const m_tee;
};

// Every output hands on the input's samples themselves (no copy): the
// allocator is the one the input agreed on, given to the downstream pin read-only.
// Thread rule: as CTeeInputPin.
// Lock rule: as CTeeInputPin.
class CTeeOutputPin : public platform::CBaseOutputPin {
public:
    CTeeOutputPin(CTee* tee, platform::HRESULT* phr, const std::string& name);
    platform::HRESULT CheckConnect(platform::IPin* pin) override;
    platform::HRESULT CheckMediaType(const platform::AM_MEDIA_TYPE* mt) override;
    platform::HRESULT GetMediaType(int position, platform::AM_MEDIA_TYPE* mt) override;
    platform::HRESULT CompleteConnect(platform::IPin* pin) override;
    platform::HRESULT BreakConnect() override;
    platform::HRESULT Disconnect() override;
    platform::HRESULT DecideAllocator(platform::IMemInputPin* input, platform::IMemAllocator** allocator) override;
    platform::HRESULT DecideBufferSize(platform::IMemAllocator*, platform::ALLOCATOR_PROPERTIES*) override {
        return platform::S_OK;
    }

private:
    CTee* const m_tee;
};

// The splitter: one input, and output pins "Output1", "Output2", ... of
// which exactly one is always unconnected. Each sample goes to the connected
// outputs in the order they were created; the first failure ends that
// sample's round and goes back upstream.
// Thread rule: connection and state on the graph's thread; delivery on the streaming thread.
// Lock rule: m_lock guards the pin lists.
class CTee : public platform::CBaseFilter {
public:
    static constexpr const char* kInputName = "Input";
    static constexpr const char* kOutputNameFormat = "Output%d";

    CTee(const char* name, platform::IUnknown* outer, platform::HRESULT* phr);
    ~CTee() override;

    int GetPinCount() override;
    platform::CBasePin* GetPin(int n) override;

private:
    friend class CTeeInputPin;
    friend class CTeeOutputPin;
    void AddOutputPin();
    // After a disconnection: keeps exactly one unconnected output.
    void RetireSurplusOutput(CTeeOutputPin* pin);
    int UnconnectedOutputs() const;

    platform::CriticalSection m_lock;
    std::unique_ptr<CTeeInputPin> m_input;
    std::vector<CTeeOutputPin*> m_outputs;  // guarded by m_lock, in creation order
    // Pins no longer listed; someone may still hold a reference, so they live as long as the tee.
    std::vector<std::unique_ptr<CTeeOutputPin>> m_allOutputs;
    int m_nextOutputNumber = 1;  // guarded by m_lock
};
