#pragma once
#include <memory>
#include <string>

#include "platform/media/CUnknown.h"
#include "platform/media/IMoniker.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::capture::v4l2 {

using platform::v4l2::IV4l2System;

// One V4L2 camera as the device enumerator hands it out; binding opens its node.
// Thread rule: any thread. Lock rule: none (immutable).
class CV4l2Moniker : public CUnknown, public IMoniker {
public:
    CV4l2Moniker(std::shared_ptr<IV4l2System> system, std::string node, std::string friendlyName, std::string devicePath)
        : CUnknown("v4l2 moniker"),
          m_system(std::move(system)),
          m_node(std::move(node)),
          m_friendlyName(std::move(friendlyName)),
          m_devicePath(std::move(devicePath)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT BindToStorage(void* bindContext, IMoniker* left, const IID& iid, void** object) override;
    // A new camera filter on the node; VFW_E_NOT_FOUND when the node cannot be opened any more.
    HRESULT BindToObject(void* bindContext, IMoniker* left, const IID& iid, void** object) override;

private:
    const std::shared_ptr<IV4l2System> m_system;
    const std::string m_node, m_friendlyName, m_devicePath;
};

}  // namespace platform::capture::v4l2
