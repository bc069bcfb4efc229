#pragma once
#include <memory>
#include <vector>

#include "platform/media/IDeviceProvider.h"

namespace platform {

// The process-wide list of device providers, asked in the order they were added.
// Thread rule: any thread.
// Lock rule: one internal lock; providers are called without it.
class DeviceProviders {
public:
    static void Add(std::shared_ptr<IDeviceProvider> provider);
    static void Remove(const std::shared_ptr<IDeviceProvider>& provider);
    static std::vector<std::shared_ptr<IDeviceProvider>> All();
};

}  // namespace platform
