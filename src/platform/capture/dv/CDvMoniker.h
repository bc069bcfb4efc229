#pragma once
#include <memory>

#include "platform/capture/dv/IDvBus.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IMoniker.h"

namespace platform::capture::dv {

// One camcorder as the device enumerator hands it out; binding makes its filter.
// Thread rule: any thread. Lock rule: none (immutable).
class CDvMoniker : public CUnknown, public IMoniker {
public:
    CDvMoniker(std::shared_ptr<IDvBus> bus, DvUnit unit)
        : CUnknown("dv moniker"), m_bus(std::move(bus)), m_unit(std::move(unit)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT BindToStorage(void* bindContext, IMoniker* left, const IID& iid, void** object) override;
    // VFW_E_NOT_FOUND once the camcorder has left the bus.
    HRESULT BindToObject(void* bindContext, IMoniker* left, const IID& iid, void** object) override;

private:
    const std::shared_ptr<IDvBus> m_bus;
    const DvUnit m_unit;
};

}  // namespace platform::capture::dv
