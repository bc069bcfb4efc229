#pragma once
// Installing the virtual camera for the current user.
//
// `InstallVirtualCamera` registers one capture interface (DeviceInterfaces.h)
// named kVirtualCameraInterface, with "FriendlyName" "Vistrelo" and the
// device path "vcam:" + the segment name, and creates the shared memory. The
// video input list shows the camera while that registration exists.
//
// The segment name is "/vistrelo-vcam-<uid>-<hash>": the user's id and eight
// hexadecimal digits of a 32-bit FNV-1a hash of the user's runtime folder, so
// that every login session (and every test, which has its own runtime folder)
// has a camera of its own. The object is mode 0600.
#include <string>

#include "platform/kernel/ErrorCodes.h"
#include "platform/vcam/VcamError.h"

namespace platform::vcam {

// The name under which the camera is listed; it must stay equal to the program's AppName.
inline constexpr const char* kVirtualCameraFriendlyName = "Vistrelo";
inline constexpr const char* kVirtualCameraInterface = "vistrelo-vcam";
inline constexpr const char* kDevicePathPrefix = "vcam:";
inline constexpr const char* kSegmentNamePrefix = "/vistrelo-vcam-";

std::string SegmentNameForUser();
// The segment of a "vcam:" device path; empty for any other path.
std::string SegmentNameOfPath(const std::string& devicePath);

struct InstalledCamera {
    std::string friendlyName;
    std::string devicePath;
    std::string segmentName;
};

// RegistryFailed when the registration cannot be written; the registry's own
// error then goes to `registryError` when it is given.
VcamError InstallVirtualCamera(ErrorCode* registryError = nullptr);
// Removes the registration and the segment's name; NotInstalled when there
// was none, RegistryFailed (with `registryError`) when it cannot be removed.
VcamError RemoveVirtualCamera(ErrorCode* registryError = nullptr);
// False (NotInstalled) when the camera is not registered for this user.
bool FindVirtualCamera(InstalledCamera* camera);

}  // namespace platform::vcam
