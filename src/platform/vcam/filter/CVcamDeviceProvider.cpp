/*
 * Offers the installed virtual camera as a video input device. ListDevices wraps the camera it
 * finds in a moniker, which then serves its name and path as a property bag or creates a filter on
 * its segment.
 */
#include "platform/vcam/filter/CVcamDeviceProvider.h"

#include <memory>
#include <mutex>

#include "platform/media/CDevicePropertyBag.h"
#include "platform/media/DeviceProviders.h"
#include "platform/vcam/DeviceInterfaces.h"
#include "platform/vcam/filter/CVcamFilter.h"
#include "platform/vcam/filter/CVcamMoniker.h"

namespace platform::vcam {

HRESULT CVcamMoniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVcamMoniker::BindToStorage(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    // The bag is built from the moniker's stored copy, so it describes the camera as it was when
    // listed.
    ComPtr<IPropertyBag> bag(new CDevicePropertyBag(m_camera.friendlyName, m_camera.devicePath));
    return bag->QueryInterface(iid, object);
}

HRESULT CVcamMoniker::BindToObject(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Each bind creates a separate filter.
    ComPtr<IBaseFilter> filter(new CVcamFilter(m_camera.segmentName));
    return filter->QueryInterface(iid, object);
}

void CVcamDeviceProvider::ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) {
    InstalledCamera camera;
    // Other categories, or no installed camera, leave the list unchanged.
    if (category != CLSID_VideoInputDeviceCategory || !FindVirtualCamera(&camera)) return;
    devices->emplace_back(new CVcamMoniker(std::move(camera)));
}

void InstallVcamDeviceProvider() {
    static std::once_flag once;
    // Repeated or concurrent calls still register a single provider, so the camera is not listed
    // twice.
    std::call_once(once, [] { DeviceProviders::Add(std::make_shared<CVcamDeviceProvider>()); });
}

}  // namespace platform::vcam
