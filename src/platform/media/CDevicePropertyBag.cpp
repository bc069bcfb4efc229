/*
 * Answers property queries for a device from two fixed strings, the requested name choosing which
 * one goes into the caller's VARIANT.
 */
#include "platform/media/CDevicePropertyBag.h"

#include "platform/media/ComPtr.h"

namespace platform {

HRESULT CDevicePropertyBag::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDevicePropertyBag::Read(const std::string& name, VARIANT* value, void*) {
    if (!value) return E_POINTER;
    const std::string* text = name == kBagFriendlyName ? &m_friendlyName
                              : name == kBagDevicePath ? &m_devicePath
                                                       : nullptr;
    if (!text) return E_INVALIDARG;
    // VT_EMPTY leaves the type to the bag and VT_BSTR asks for text; other requests fail because
    // nothing is converted.
    if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
    value->vt = VT_BSTR;
    value->bstrVal = *text;
    return S_OK;
}

}  // namespace platform
