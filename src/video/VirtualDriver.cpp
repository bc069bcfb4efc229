#include "video/VirtualDriver.h"

#include "video/KsPropertyRequest.h"

using namespace platform::vcam;

// The caller's copy keeps the device alive through its request, even if DetachDriver drops the
// member meanwhile.
std::shared_ptr<IDriverDevice> VirtualDriver::Handle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handle;
}

bool VirtualDriver::AttachDriver(const std::string& friendlyName) {
    // Opening happens before the lock is taken, so a slow open does not hold up the monitor
    // thread. A failed open still replaces the earlier handle with null.
    std::shared_ptr<IDriverDevice> handle = OpenDriver(friendlyName);
    std::lock_guard<std::mutex> guard(m_lock);
    m_handle = std::move(handle);
    return m_handle != nullptr;
}

void VirtualDriver::DetachDriver() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handle.reset();
}

bool VirtualDriver::OpenAdmission() {
    const auto handle = Handle();
    return handle && SetTripleProperty(*handle, kPropertyDriverInfo, kAdmissionValues[0], kAdmissionValues[1],
                                       kAdmissionValues[2]);
}

bool VirtualDriver::CloseAdmission() {
    const auto handle = Handle();
    return handle && SetTripleProperty(*handle, kPropertyDriverInfo, 0, 0, 0);
}

bool VirtualDriver::StoreHolder(const std::string& logonName) {
    const auto handle = Handle();
    return handle && SetTextProperty(*handle, kPropertyHolder, logonName);
}

bool VirtualDriver::IsVirtualCameraInUse() { return VirtualCameraReaders() != 0; }

std::uint32_t VirtualDriver::VirtualCameraReaders() {
    const auto handle = Handle();
    std::uint32_t values[3] = {};
    return handle && GetTripleProperty(*handle, kPropertyUsage, values) ? values[0] : 0;
}

void UseVirtualDriverLink() {
    SetVirtualCameraDriverFactory([] { return std::make_unique<VirtualDriver>(); });
}
