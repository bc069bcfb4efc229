#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The graph's link to the virtual camera's driver: its handle, the admission
// window around the graph's connection to the driver's filter, the holder's
// name and the usage question. The virtual camera implements it; the capture
// graph only calls it.
// Thread rule: the graph owner's thread, except IsVirtualCameraInUse (also the monitor thread).
// Lock rule: whatever the implementation needs; the graph takes none around these calls.
class IVirtualCameraDriver {
public:
    virtual ~IVirtualCameraDriver() = default;
    // Opens and keeps the handle of the driver listed under this friendly name.
    virtual bool AttachDriver(const std::string& friendlyName) = 0;
    // Closes the handle, if any.
    virtual void DetachDriver() = 0;
    // False also without a handle.
    virtual bool OpenAdmission() = 0;
    virtual bool CloseAdmission() = 0;
    virtual bool StoreHolder(const std::string& logonName) = 0;
    virtual bool IsVirtualCameraInUse() = 0;
    // How many applications read the virtual camera (the ring, the loopback
    // devices and the PipeWire node together); also the monitor thread's.
    // Links that cannot count answer 1 for "in use".
    virtual std::uint32_t VirtualCameraReaders() { return IsVirtualCameraInUse() ? 1 : 0; }
};

using VirtualCameraDriverFactory = std::function<std::unique_ptr<IVirtualCameraDriver>()>;

// The factory each capture graph takes its driver link from; without one a
// graph with the virtual camera cannot be created (as with a missing driver).
void SetVirtualCameraDriverFactory(VirtualCameraDriverFactory factory);
std::unique_ptr<IVirtualCameraDriver> MakeVirtualCameraDriver();
