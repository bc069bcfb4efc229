#pragma once
#include <memory>

#include "platform/capture/SimulatedDeviceState.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IMoniker.h"

namespace platform::capture {

// One simulated device as the device enumerator hands it out.
// Thread rule: any thread; it holds only copies and the shared state.
// Lock rule: none.
class CSimulatedMoniker : public CUnknown, public IMoniker {
public:
    CSimulatedMoniker(SimulatedDevice device, std::shared_ptr<SimulatedDeviceState> state);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    // The property bag, unless the file says it cannot be read.
    HRESULT BindToStorage(void* bindContext, IMoniker* left, const IID& iid, void** object) override;
    // A new filter for the device; VFW_E_NOT_FOUND once it has disappeared.
    HRESULT BindToObject(void* bindContext, IMoniker* left, const IID& iid, void** object) override;

private:
    const SimulatedDevice m_device;
    const std::shared_ptr<SimulatedDeviceState> m_state;
};

}  // namespace platform::capture
