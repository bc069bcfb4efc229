/*
 * Keeps one mutex-guarded list of shared provider pointers, to which callers add, from which they
 * remove, and of which they take snapshots.
 */
#include "platform/media/DeviceProviders.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {
std::mutex g_lock;
std::vector<std::shared_ptr<IDeviceProvider>>& List() {
    static std::vector<std::shared_ptr<IDeviceProvider>> list;  // guarded by g_lock
    return list;
}
}  // namespace

void DeviceProviders::Add(std::shared_ptr<IDeviceProvider> provider) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Duplicates are judged by pointer, so adding the same provider again keeps its original
    // position.
    if (std::find(List().begin(), List().end(), provider) == List().end()) List().push_back(std::move(provider));
}

void DeviceProviders::Remove(const std::shared_ptr<IDeviceProvider>& provider) {
    std::lock_guard<std::mutex> guard(g_lock);
    List().erase(std::remove(List().begin(), List().end(), provider), List().end());
}

std::vector<std::shared_ptr<IDeviceProvider>> DeviceProviders::All() {
    std::lock_guard<std::mutex> guard(g_lock);
    // The copy is made under the lock; its shared pointers keep providers alive even if they are
    // removed while a caller iterates.
    return List();
}

}  // namespace platform
