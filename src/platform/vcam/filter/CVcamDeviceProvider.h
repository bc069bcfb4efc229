#pragma once
#include "platform/media/IDeviceProvider.h"

namespace platform::vcam {

// Lists "Vistrelo" among the video input devices while the virtual camera is
// installed for the user (looked up afresh on every listing).
// Thread rule: any thread.
// Lock rule: none; the registry serialises itself.
class CVcamDeviceProvider : public IDeviceProvider {
public:
    void ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) override;
};

// Adds the provider to the system device enumerator, once per process.
void InstallVcamDeviceProvider();

}  // namespace platform::vcam
