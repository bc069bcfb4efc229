#include "platform/vcam/filter/CVcamDeviceProvider.h"

#include <memory>
#include <mutex>

#include "platform/media/DeviceProviders.h"
#include "platform/vcam/DeviceInterfaces.h"
#include "platform/vcam/filter/CVcamFilter.h"
#include "platform/vcam/filter/CVcamMoniker.h"
#include "platform/vcam/filter/CVcamPropertyBag.h"

namespace platform::vcam {

HRESULT CVcamPropertyBag::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVcamPropertyBag::Read(const std::string& name, VARIANT* value, void*) {
    if (!value) return E_POINTER;
    const std::string* text = name == kFriendlyNameValue ? &m_camera.friendlyName
                              : name == kDevicePathValue ? &m_camera.devicePath
                                                         : nullptr;
    if (!text) return E_INVALIDARG;
    if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
    value->vt = VT_BSTR;
    value->bstrVal = *text;
    return S_OK;
}

HRESULT CVcamMoniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVcamMoniker::BindToStorage(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    ComPtr<IPropertyBag> bag(new CVcamPropertyBag(m_camera));
    return bag->QueryInterface(iid, object);
}

HRESULT CVcamMoniker::BindToObject(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IBaseFilter> filter(new CVcamFilter(m_camera.segmentName));
    return filter->QueryInterface(iid, object);
}

void CVcamDeviceProvider::ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) {
    InstalledCamera camera;
    if (category != CLSID_VideoInputDeviceCategory || !FindVirtualCamera(&camera)) return;
    devices->emplace_back(new CVcamMoniker(std::move(camera)));
}

void InstallVcamDeviceProvider() {
    static std::once_flag once;
    std::call_once(once, [] { DeviceProviders::Add(std::make_shared<CVcamDeviceProvider>()); });
}

}  // namespace platform::vcam
