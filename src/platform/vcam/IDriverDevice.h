#pragma once
// An open handle of a driver's device interface: the one call that carries
// property requests. The real one is VcamControlDevice; tests use fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/kernel/ErrorCodes.h"

namespace platform::vcam {

// Thread rule: any thread; implementations serialise their own requests.
// Lock rule: none visible to the caller.
class IDriverDevice {
public:
    virtual ~IDriverDevice() = default;
    // Sends one request synchronously. `in` and `out` may be the same buffer.
    // ERROR_SUCCESS with *returned = the bytes written to `out`, or an error.
    virtual ErrorCode DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                                      std::uint32_t outLength, std::uint32_t* returned) = 0;
};

using DeviceOpener = std::function<std::unique_ptr<IDriverDevice>(const std::string& devicePath)>;

// Opens a device path with read and write access (null when it cannot be
// opened). Paths of the virtual camera ("vcam:" + segment name) open its
// driver side; others open nothing unless a test installed an opener.
std::unique_ptr<IDriverDevice> OpenDevicePath(const std::string& devicePath);

// Replaces the opener for the whole process; an empty function restores the real one.
void SetDeviceOpener(DeviceOpener opener);

}  // namespace platform::vcam
