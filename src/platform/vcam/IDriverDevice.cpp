/*
 * Turns a device path into an open device, through the process-wide opener if one is set and
 * otherwise through the virtual camera's own segment.
 */
#include "platform/vcam/IDriverDevice.h"

#include <mutex>

#include "platform/vcam/VcamControlDevice.h"
#include "platform/vcam/VcamInstall.h"

namespace platform::vcam {
namespace {

std::mutex g_openerLock;
DeviceOpener& Opener() {
    static DeviceOpener opener;  // guarded by g_openerLock
    return opener;
}

}  // namespace

std::unique_ptr<IDriverDevice> OpenDevicePath(const std::string& devicePath) {
    DeviceOpener opener;
    {
        std::lock_guard<std::mutex> guard(g_openerLock);
        // Copied under the lock and called after it is released, so an opener may itself call
        // SetDeviceOpener without deadlock.
        opener = Opener();
    }
    if (opener) return opener(devicePath);
    const std::string segment = SegmentNameOfPath(devicePath);
    if (segment.empty()) return nullptr;
    return VcamControlDevice::Open(segment);
}

void SetDeviceOpener(DeviceOpener opener) {
    std::lock_guard<std::mutex> guard(g_openerLock);
    Opener() = std::move(opener);
}

}  // namespace platform::vcam
