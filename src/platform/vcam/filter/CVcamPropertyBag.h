#pragma once
#include "platform/media/CUnknown.h"
#include "platform/media/IPropertyBag.h"
#include "platform/vcam/VcamInstall.h"

namespace platform::vcam {

// "FriendlyName" and "DevicePath" of the installed virtual camera; it has no "VFWIndex".
// Thread rule: any thread.
// Lock rule: none (immutable).
class CVcamPropertyBag : public CUnknown, public IPropertyBag {
public:
    explicit CVcamPropertyBag(InstalledCamera camera) : CUnknown("virtual camera bag"), m_camera(std::move(camera)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT Read(const std::string& name, VARIANT* value, void* errorLog) override;

private:
    const InstalledCamera m_camera;
};

}  // namespace platform::vcam
