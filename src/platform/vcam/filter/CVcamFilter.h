#pragma once
#include <memory>
#include <string>

#include "platform/media/CBaseFilter.h"
#include "platform/media/IStillPicture.h"
#include "platform/vcam/filter/CVcamInputPin.h"

namespace platform::vcam {

inline constexpr GUID CLSID_VcamFilter = MakeGuid("3e0d7b52-9c4a-4f1e-8b6d-5a2c91f04e17");

// The virtual camera's own filter, which the graph adds as "CamSplitter":
// one input pin that feeds the shared frame area. A still picture (the
// camera lost) goes out through the same pin while the graph is stopped.
// Thread rule: as CBaseFilter; the pin's Receive on the streaming thread.
// Lock rule: m_lock is the filter lock.
class CVcamFilter : public CBaseFilter, public IStillPicture {
public:
    explicit CVcamFilter(const std::string& segmentName);
    ~CVcamFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT ShowStill(const std::uint8_t* picture, int width, int height) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
    CVcamInputPin* InputPin() const { return m_pin.get(); }

private:
    CriticalSection m_lock;
    std::unique_ptr<CVcamInputPin> m_pin;
};

}  // namespace platform::vcam
