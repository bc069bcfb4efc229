/*
 * Walks the system's device enumerator for one category and turns each device's property bag into
 * a record, either to list them all or to find a remembered one and bind its filter. Both entry
 * points count positions the same way, unreadable devices included, so an index from a listing
 * finds the same device later as long as the devices and their order have not changed.
 */
#include "video/DeviceEnumeration.h"

#include <cstdio>

#include "platform/capture/CSimulationProvider.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/ICreateDevEnum.h"
#include "platform/media/IPropertyBag.h"

using namespace platform;

namespace {

const GUID* CategoryGuid(int category) {
    // The order must follow the DeviceCategory values, since the category number is used directly
    // as the index once the range check has passed.
    static const GUID kCategories[] = {CLSID_VideoInputDeviceCategory, AM_KSCATEGORY_CROSSBAR, AM_KSCATEGORY_TVTUNER,
                                       CLSID_AudioInputDeviceCategory, AM_KSCATEGORY_TVAUDIO};
    if (category < CATEGORY_VIDEO_INPUT || category > CATEGORY_TV_AUDIO) return nullptr;
    return &kCategories[category];
}

// The category's devices, or null with `created` false when the enumerator itself is missing.
ComPtr<IEnumMoniker> OpenCategory(const GUID& category, bool* created) {
    capture::InstallDeviceProviders();
    ComPtr<ICreateDevEnum> devices;
    *created = SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                          devices.AsVoidOut()));
    if (!*created) return {};
    ComPtr<IEnumMoniker> list;
    // An empty category is reported as S_FALSE, a success code, hence the comparison with S_OK.
    // `created` stays true in that case, which lets the caller tell "no devices" from "no
    // enumerator".
    if (devices->CreateClassEnumerator(category, list.ReleaseAndGetAddressOf(), 0) != S_OK) return {};
    return list;
}

// When the property cannot be read, `out` is left untouched, so a record keeps its default text
// "unknown".
bool ReadText(IPropertyBag* bag, const char* name, std::string* out) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &v, nullptr))) return false;
    *out = v.bstrVal.substr(0, kMaxDeviceText);
    VariantClear(&v);
    return true;
}

// False when the device's property bag cannot be opened.
bool ReadDevice(IMoniker* moniker, std::int32_t index, DeviceRecord* record) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut())) || !bag) return false;
    *record = DeviceRecord{};
    record->index = index;
    record->type = DEVTYPE_PATH;
    ReadText(bag.get(), "DevicePath", &record->path);
    ReadText(bag.get(), "FriendlyName", &record->name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    // A device with this property is identified by it instead of by DevicePath: value 2 replaces
    // the path with "VFWIndex:2" and sets the type to 7.
    if (SUCCEEDED(bag->Read("VFWIndex", &v, nullptr))) {
        char text[32];
        std::snprintf(text, sizeof text, kVfwPathFormat, v.lVal);
        record->path = text;
        record->type = DEVTYPE_VFW;
    }
    return true;
}

// Comparisons are exact and case-sensitive, and a mode outside 0..2 matches nothing.
bool Matches(const DeviceRecord& device, const DeviceRecord& wanted, int mode) {
    switch (mode) {
        case MATCH_BY_PATH: return device.path == wanted.path;
        case MATCH_BY_NAME: return device.name == wanted.name;
        case MATCH_BY_INDEX: return device.index == wanted.index;
        default: return false;
    }
}

}  // namespace

bool EnumerateDevices(int category, std::vector<DeviceRecord>& list) {
    const GUID* guid = CategoryGuid(category);
    if (!guid) return false;
    list.clear();
    bool created = false;
    ComPtr<IEnumMoniker> devices = OpenCategory(*guid, &created);
    if (!created) return false;
    if (!devices) return true;
    std::int32_t index = 0;
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (devices->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
        DeviceRecord record;
        if (ReadDevice(moniker.get(), index, &record)) list.push_back(record);
        // The position advances even when the device was skipped: if the second of three devices
        // is unreadable, the records carry indexes 0 and 2.
        ++index;
    }
    return true;
}

IBaseFilter* FindDeviceFilter(const DeviceRecord& record, int category, int mode) {
    const GUID* guid = CategoryGuid(category);
    if (!guid) return nullptr;
    // "unknown" is the default for a device that gave no path, so comparing by it would pick the
    // first such device, whichever it is.
    if (mode == MATCH_BY_PATH && record.path == kUnknownDeviceText) mode = MATCH_BY_NAME;
    bool created = false;
    ComPtr<IEnumMoniker> devices = OpenCategory(*guid, &created);
    if (!devices) return nullptr;
    std::int32_t index = 0;
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (devices->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
        DeviceRecord device;
        if (ReadDevice(moniker.get(), index++, &device) && Matches(device, record, mode)) {
            ComPtr<IBaseFilter> filter;
            // A matching device that cannot be bound ends the search; later matches are not tried.
            if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()))) return nullptr;
            // Detach hands the reference to the caller; otherwise the smart pointer would release
            // it on return.
            return filter.Detach();
        }
    }
    return nullptr;
}
