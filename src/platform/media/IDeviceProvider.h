#pragma once
#include <vector>

#include "platform/media/ComPtr.h"
#include "platform/media/IMoniker.h"

namespace platform {

// A source of devices for the system device enumerator (simulated cameras,
// real cameras, the virtual camera). Each call lists the devices present now.
// Thread rule: any thread; implementations lock what they share.
// Lock rule: the implementation.s own; the enumerator calls it without holding any lock.
class IDeviceProvider {
public:
    virtual ~IDeviceProvider() = default;
    virtual void ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) = 0;
};

}  // namespace platform
