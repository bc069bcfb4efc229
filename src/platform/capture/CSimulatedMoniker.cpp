/*
 * Turns a listed device into objects a caller can use: BindToStorage gives a property bag with its
 * names, BindToObject a filter that plays the device. Both consult the shared state's gone flag at
 * the time of the call, so a moniker obtained earlier stops binding once the device has
 * disappeared.
 */
#include "platform/capture/CSimulatedMoniker.h"

#include "platform/capture/CSimulatedCamera.h"
#include "platform/capture/CSimulatedPropertyBag.h"
#include "platform/capture/CSimulatedVirtualCamera.h"

namespace platform::capture {

HRESULT CSimulatedPropertyBag::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSimulatedPropertyBag::Read(const std::string& name, VARIANT* value, void*) {
    if (!value) return E_POINTER;
    // Shared by both text properties. A type already set in the VARIANT is taken as the caller's
    // demand: VT_EMPTY accepts whatever comes, VT_BSTR matches, and anything else fails without
    // being converted or changed.
    const auto text = [&](const std::optional<std::string>& v) -> HRESULT {
        if (!v) return E_INVALIDARG;
        if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
        value->vt = VT_BSTR;
        value->bstrVal = *v;
        return S_OK;
    };
    if (name == kPropertyFriendlyName) return text(m_device.friendlyName);
    if (name == kPropertyDevicePath) return text(m_device.devicePath);
    if (name == kPropertyVfwIndex) {
        if (!m_device.vfwIndex) return E_INVALIDARG;
        if (value->vt != VT_EMPTY && value->vt != VT_I4) return E_FAIL;
        value->vt = VT_I4;
        value->lVal = *m_device.vfwIndex;
        return S_OK;
    }
    return E_INVALIDARG;
}

CSimulatedMoniker::CSimulatedMoniker(SimulatedDevice device, std::shared_ptr<SimulatedDeviceState> state)
    : CUnknown("simulated moniker"), m_device(std::move(device)), m_state(std::move(state)) {}

HRESULT CSimulatedMoniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSimulatedMoniker::BindToStorage(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!m_device.propertyBag || m_state->gone) return E_FAIL;
    // The local reference covers the query: if the interface is refused, the bag goes away with
    // it.
    ComPtr<IPropertyBag> bag(new CSimulatedPropertyBag(m_device));
    return bag->QueryInterface(iid, object);
}

HRESULT CSimulatedMoniker::BindToObject(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (m_state->gone) return VFW_E_NOT_FOUND;
    ComPtr<IBaseFilter> filter;
    // Each bind makes a new filter. A camera gets the shared state, so several filters for one
    // device see the same disappearance, while a virtual camera is built without it.
    if (m_device.kind == DeviceKind::VirtualCamera)
        filter = new CSimulatedVirtualCamera();
    else
        filter = new CSimulatedCamera(m_device, m_state);
    return filter->QueryInterface(iid, object);
}

}  // namespace platform::capture
