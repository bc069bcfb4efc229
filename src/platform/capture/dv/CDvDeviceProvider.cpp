/*
 * Makes the camcorders on the bus visible to device enumeration and turns a chosen one into a
 * filter. The provider lists units as monikers; a moniker answers for name and path from its own
 * copy of the unit, and goes back to the bus when a filter is wanted. The provider, its monikers
 * and the filters they create share one bus object.
 */
#include "platform/capture/dv/CDvDeviceProvider.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/capture/dv/CDvCamera.h"
#include "platform/capture/dv/CDvMoniker.h"
#include "platform/capture/dv/CIec61883Bus.h"
#include "platform/media/CDevicePropertyBag.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture::dv {
namespace {
constexpr const char* kFireWireVariable = "VISTRELO_FIREWIRE";
constexpr const char* kHiddenValue = "0";
constexpr const char* kPathPrefix = "dv:";
}  // namespace

std::string CDvDeviceProvider::DevicePath(std::uint64_t guid) {
    char text[32];
    // Padding to 16 digits gives each path the same length: a guid of 0x1a becomes
    // dv:000000000000001a. With the prefix and the final zero that is 20 bytes, within the buffer.
    std::snprintf(text, sizeof text, "%s%016" PRIx64, kPathPrefix, guid);
    return text;
}

HRESULT CDvMoniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDvMoniker::BindToStorage(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    // The same two properties as a V4L2 camera's: its name and its path.
    ComPtr<IPropertyBag> bag(new CDevicePropertyBag(m_unit.name.empty() ? kUnnamedCamcorder : m_unit.name,
                                                        CDvDeviceProvider::DevicePath(m_unit.guid)));
    // The caller gets a reference of its own from this call; the local one ends with the function,
    // and the bag with it if the interface is not supported.
    return bag->QueryInterface(iid, object);
}

HRESULT CDvMoniker::BindToObject(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The bus is listed afresh because the unit may have left since the moniker was made. The
    // match is by guid, and the filter gets the unit as it is found now, not the stored copy.
    for (const DvUnit& present : m_bus->ListCamcorders()) {
        if (present.guid != m_unit.guid) continue;
        ComPtr<IBaseFilter> filter(new CDvCamera(m_bus, present));
        return filter->QueryInterface(iid, object);
    }
    return VFW_E_NOT_FOUND;
}

void CDvDeviceProvider::ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) {
    if (category != CLSID_VideoInputDeviceCategory) return;
    // The list is a temporary that lives as long as the loop, so its units can be moved into the
    // monikers.
    for (DvUnit& unit : m_bus->ListCamcorders()) devices->emplace_back(new CDvMoniker(m_bus, std::move(unit)));
}

void InstallDvDeviceProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Read during the first call alone, so changing the variable later has no effect. With the
        // value "0" not even the bus object is created; unset or any other value installs the
        // provider.
        const char* setting = std::getenv(kFireWireVariable);
        if (setting && std::strcmp(setting, kHiddenValue) == 0) return;
        DeviceProviders::Add(std::make_shared<CDvDeviceProvider>(std::make_shared<CIec61883Bus>()));
    });
}

}  // namespace platform::capture::dv
