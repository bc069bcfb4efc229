#pragma once
#include "platform/capture/SimulationFile.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IPropertyBag.h"

namespace platform::capture {

inline constexpr const char* kPropertyFriendlyName = "FriendlyName";
inline constexpr const char* kPropertyDevicePath = "DevicePath";
inline constexpr const char* kPropertyVfwIndex = "VFWIndex";

// "FriendlyName" and "DevicePath" as texts and "VFWIndex" as a number, each
// only when the simulation file gives it.
// Thread rule: any thread.
// Lock rule: none (immutable).
class CSimulatedPropertyBag : public CUnknown, public IPropertyBag {
public:
    explicit CSimulatedPropertyBag(const SimulatedDevice& device) : CUnknown("property bag"), m_device(device) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT Read(const std::string& name, VARIANT* value, void* errorLog) override;

private:
    const SimulatedDevice m_device;
};

}  // namespace platform::capture
