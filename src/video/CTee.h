#pragma once
#include <atomic>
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
    CTeeOutputPin(CTee* tee, platform::HRESULT* phr, const std::string& name, int number);
    // A reference to the pin is one to the tee, and is counted for the pin as
    // well: a retired pin is deleted when its last one goes.
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;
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
    friend class CTee;
    CTee* const m_tee;
    const int m_number;             // the %d of its name
    std::atomic<long> m_held{0};    // references to this pin
    std::atomic<bool> m_retired{false};  // set under the tee's m_lock
};

// The splitter: one input, and output pins "Output1", "Output2", ... of
// which exactly one is always unconnected. Each sample goes to the connected
// outputs in the order they were created; the first failure ends that
// sample's round and goes back upstream. When a disconnection leaves more
// than one output free, the earliest free one stays and the others are
// retired, and the numbering continues after the last pin that stays: a
// graph torn down and built again gets "Output1", "Output2", ... again.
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
    // Retired output pins not yet deleted (someone still holds them).
    std::size_t RetiredPins();

private:
    friend class CTeeInputPin;
    friend class CTeeOutputPin;
    void AddOutputPin();
    // After a disconnection: keeps exactly one unconnected output.
    void RetireSurplusOutputs();
    // Deletes the retired pins that nobody holds; m_lock held.
    void DropUnheldRetired();
    // A retired pin's last reference went.
    void RetiredPinReleased(CTeeOutputPin* pin);
    int UnconnectedOutputs() const;

    platform::CriticalSection m_lock;
    std::unique_ptr<CTeeInputPin> m_input;
    std::vector<std::unique_ptr<CTeeOutputPin>> m_outputs;  // guarded by m_lock, in creation order
    // Pins no longer listed that were still held when retired; each is
    // deleted when its last reference goes (or, if none was left by then,
    // at the next change of the pin list).
    std::vector<std::unique_ptr<CTeeOutputPin>> m_retired;  // guarded by m_lock
    int m_nextOutputNumber = 1;  // guarded by m_lock
};
