#pragma once
#include "platform/media/CUnknown.h"
#include "platform/media/IMoniker.h"
#include "platform/vcam/VcamInstall.h"

namespace platform::vcam {

// The installed virtual camera as the device enumerator hands it out.
// Thread rule: any thread.
// Lock rule: none (immutable).
class CVcamMoniker : public CUnknown, public IMoniker {
public:
    explicit CVcamMoniker(InstalledCamera camera) : CUnknown("virtual camera moniker"), m_camera(std::move(camera)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT BindToStorage(void* bindContext, IMoniker* left, const IID& iid, void** object) override;
    // A new CVcamFilter on the camera's shared memory.
    HRESULT BindToObject(void* bindContext, IMoniker* left, const IID& iid, void** object) override;

private:
    const InstalledCamera m_camera;
};

}  // namespace platform::vcam
