#include "platform/vcam/VcamInstall.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/kernel/Paths.h"
#include "platform/vcam/DeviceInterfaces.h"
#include "platform/vcam/VcamSegment.h"

namespace platform::vcam {
namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t hash = kFnvOffset;
    // The unsigned type keeps bytes from 0x80 up from being sign-extended, and the product wraps
    // at 32 bits as the hash requires.
    for (unsigned char ch : text) hash = (hash ^ ch) * kFnvPrime;
    return hash;
}

}  // namespace

std::string SegmentNameForUser() {
    // Eight digits, padded with leading zeros, and the terminator.
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", Fnv1a(RuntimeFolder()));
    return kSegmentNamePrefix + std::to_string(geteuid()) + "-" + hash;
}

std::string SegmentNameOfPath(const std::string& devicePath) {
    const std::string prefix = kDevicePathPrefix;
    if (devicePath.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string name = devicePath.substr(prefix.size());
    // A segment name is one component that starts with "/".
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos) return {};
    return name;
}

namespace {

VcamError RegistryFailure(ErrorCode error, ErrorCode* registryError) {
    if (registryError) *registryError = error;
    return VcamError::RegistryFailed;
}

}  // namespace

VcamError InstallVirtualCamera(ErrorCode* registryError) {
    const std::string segmentName = SegmentNameForUser();
    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(segmentName, &segment); error != VcamError::None) return error;
    if (const ErrorCode error = RegisterDeviceInterface(KSCATEGORY_CAPTURE, kVirtualCameraInterface,
                                                        kVirtualCameraFriendlyName, kDevicePathPrefix + segmentName);
        error != ERROR_SUCCESS)
        return RegistryFailure(error, registryError);
    return VcamError::None;
}

VcamError RemoveVirtualCamera(ErrorCode* registryError) {
    InstalledCamera camera;
    if (!FindVirtualCamera(&camera)) return VcamError::NotInstalled;
    if (const ErrorCode error = UnregisterDeviceInterface(KSCATEGORY_CAPTURE, kVirtualCameraInterface);
        error != ERROR_SUCCESS)
        return RegistryFailure(error, registryError);
    if (!camera.segmentName.empty()) {
        // Readers still attached must learn that this segment is finished.
        std::unique_ptr<VcamSegment> segment;
        if (VcamSegment::Open(camera.segmentName, &segment) == VcamError::None) segment->Retire();
        UnlinkSegment(camera.segmentName);
    }
    return VcamError::None;
}

bool FindVirtualCamera(InstalledCamera* camera) {
    HKEY key = nullptr;
    if (OpenDeviceInterfaceRegKey(KSCATEGORY_CAPTURE, kVirtualCameraInterface, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The key was opened only to see that it exists; the detail call opens its own.
    RegCloseKey(key);
    std::string path;
    if (GetDeviceInterfaceDetail(KSCATEGORY_CAPTURE, kVirtualCameraInterface, &path) != ERROR_SUCCESS) return false;
    // This is the constant, not the text stored in the registry.
    camera->friendlyName = kVirtualCameraFriendlyName;
    camera->devicePath = path;
    camera->segmentName = SegmentNameOfPath(path);
    return !camera->segmentName.empty();
}

}  // namespace platform::vcam
