/*
 * Keeps one process-wide factory behind a mutex and makes driver links from it, or null while none
 * is set.
 */
#include <mutex>

#include "video/IVirtualCameraDriver.h"

namespace {
std::mutex g_factoryLock;
VirtualCameraDriverFactory& Factory() {
    static VirtualCameraDriverFactory factory;  // guarded by g_factoryLock
    return factory;
}
}  // namespace

void SetVirtualCameraDriverFactory(VirtualCameraDriverFactory factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    Factory() = std::move(factory);
}

std::unique_ptr<IVirtualCameraDriver> MakeVirtualCameraDriver() {
    VirtualCameraDriverFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        // The factory is copied so that it runs outside the lock and may itself call
        // SetVirtualCameraDriverFactory.
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}
