#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "video/DriverLink.h"
#include "video/IVirtualCameraDriver.h"

// The capture graph's link to the virtual capture driver over its private
// property set: one handle from AttachDriver to DetachDriver.
// Thread rule: the graph's thread; IsVirtualCameraInUse also from the monitor thread.
// Lock rule: m_lock guards only the handle pointer; requests run outside it, as independent calls.
class VirtualDriver : public IVirtualCameraDriver {
public:
    bool AttachDriver(const std::string& friendlyName) override;
    void DetachDriver() override;
    bool OpenAdmission() override;
    bool CloseAdmission() override;
    bool StoreHolder(const std::string& logonName) override;
    bool IsVirtualCameraInUse() override;
    std::uint32_t VirtualCameraReaders() override;

private:
    std::shared_ptr<platform::vcam::IDriverDevice> Handle();

    std::mutex m_lock;
    std::shared_ptr<platform::vcam::IDriverDevice> m_handle;  // guarded by m_lock
};

// Makes every capture graph take a VirtualDriver as its driver link.
void UseVirtualDriverLink();
