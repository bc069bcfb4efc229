/*
 * Collects the monikers of one device category and hands them out through an enumerator.
 * CreateClassEnumerator gathers the whole list first and moves it into a CEnumMoniker, whose Next
 * walks it with the cursor m_next until Reset rewinds it.
 */
#include "platform/media/CSystemDeviceEnum.h"

#include "platform/media/CEnumMoniker.h"
#include "platform/media/DeviceProviders.h"

namespace platform {

HRESULT CEnumMoniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CEnumMoniker::Next(ULONG count, IMoniker** monikers, ULONG* fetched) {
    if (!monikers) return E_POINTER;
    ULONG given = 0;
    // With three monikers, Next(2) gives two and S_OK, and a second Next(2) gives one and S_FALSE.
    while (given < count && m_next < m_monikers.size()) {
        monikers[given] = m_monikers[m_next++].get();
        // The caller gets a reference of its own to release; the enumerator keeps its own, so
        // Reset can hand out the same monikers again.
        monikers[given]->AddRef();
        ++given;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT CEnumMoniker::Reset() {
    m_next = 0;
    return S_OK;
}

HRESULT CSystemDeviceEnum::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(const GUID& category, IEnumMoniker** enumerator, std::uint32_t) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    std::vector<ComPtr<IMoniker>> devices;
    for (auto& provider : DeviceProviders::All()) provider->ListDevices(category, &devices);
    // S_FALSE is a success code but leaves the enumerator null, so callers must compare with S_OK
    // rather than use SUCCEEDED.
    if (devices.empty()) return S_FALSE;
    // CUnknown starts the count at zero, so there is no creation reference to release here.
    return GetInterface(static_cast<IEnumMoniker*>(new CEnumMoniker(std::move(devices))),
                        reinterpret_cast<void**>(enumerator));
}

}  // namespace platform
