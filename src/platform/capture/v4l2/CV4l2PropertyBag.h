#pragma once
#include <string>

#include "platform/media/CUnknown.h"
#include "platform/media/IPropertyBag.h"

namespace platform::capture::v4l2 {

// "FriendlyName" (the card name) and "DevicePath" (the stable path) of one V4L2 camera.
// Thread rule: any thread. Lock rule: none (immutable).
class CV4l2PropertyBag : public CUnknown, public IPropertyBag {
public:
    CV4l2PropertyBag(std::string friendlyName, std::string devicePath)
        : CUnknown("v4l2 property bag"), m_friendlyName(std::move(friendlyName)), m_devicePath(std::move(devicePath)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT Read(const std::string& name, VARIANT* value, void* errorLog) override;

private:
    const std::string m_friendlyName, m_devicePath;
};

}  // namespace platform::capture::v4l2
