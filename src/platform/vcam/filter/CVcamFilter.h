#pragma once
#include <memory>
#include <string>

#include "platform/media/CBaseFilter.h"
#include "platform/vcam/filter/CVcamInputPin.h"

namespace platform::vcam {

inline constexpr GUID CLSID_VcamFilter = MakeGuid("3e0d7b52-9c4a-4f1e-8b6d-5a2c91f04e17");

// The virtual camera's own filter, which the graph adds as "CamSplitter":
// one input pin that feeds the shared frame area.
// Thread rule: as CBaseFilter; the pin's Receive on the streaming thread.
// Lock rule: m_lock is the filter lock.
class CVcamFilter : public CBaseFilter {
public:
    explicit CVcamFilter(const std::string& segmentName);
    ~CVcamFilter() override;
    DECLARE_IUNKNOWN

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
    CVcamInputPin* InputPin() const { return m_pin.get(); }

private:
    CriticalSection m_lock;
    std::unique_ptr<CVcamInputPin> m_pin;
};

}  // namespace platform::vcam
