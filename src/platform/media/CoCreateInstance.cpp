/*
 * Creates media objects by class identifier: a factory registered at run time wins, otherwise a
 * fixed chain of comparisons picks a built-in class. Registration and lookup share one map under
 * one mutex, but construction runs after the mutex is released. The new object is then asked for
 * the interface the caller wants, and that result is returned.
 */
#include "platform/media/CoCreateInstance.h"

#include <map>
#include <mutex>

#include "platform/media/CCaptureGraphBuilder2.h"
#include "platform/media/CFilterGraph.h"
#include "platform/media/CStreamFormatPage.h"
#include "platform/media/CSystemDeviceEnum.h"
#include "platform/media/CVideoRenderer.h"

namespace platform {
namespace {

struct GuidLess {
    // GUID defines only equality, so the map's order comes from the bytes. It is not numeric: a
    // Data1 of 0x100 starts 00 01 and sorts before 1, which starts 01 00.
    bool operator()(const GUID& a, const GUID& b) const { return GuidToBytes(a) < GuidToBytes(b); }
};

std::mutex g_factoriesLock;
std::map<GUID, ClassFactory, GuidLess>& Overrides() {
    static std::map<GUID, ClassFactory, GuidLess> overrides;  // guarded by g_factoriesLock
    return overrides;
}

IUnknown* CreateBuiltIn(const CLSID& clsid) {
    if (clsid == CLSID_FilterGraph) return static_cast<IGraphBuilder*>(new CFilterGraph());
    if (clsid == CLSID_CaptureGraphBuilder2) return static_cast<ICaptureGraphBuilder2*>(new CCaptureGraphBuilder2());
    if (clsid == CLSID_VideoRenderer) return static_cast<IBaseFilter*>(new CVideoRenderer());
    if (clsid == CLSID_SystemDeviceEnum) return static_cast<ICreateDevEnum*>(new CSystemDeviceEnum());
    if (clsid == CLSID_StreamFormatPage) return static_cast<IPropertyPage*>(new CStreamFormatPage());
    return nullptr;
}

}  // namespace

ClassFactory SetClassFactory(const CLSID& clsid, ClassFactory factory) {
    std::lock_guard<std::mutex> guard(g_factoriesLock);
    auto& overrides = Overrides();
    ClassFactory previous;
    if (auto it = overrides.find(clsid); it != overrides.end()) previous = it->second;
    if (factory)
        overrides[clsid] = std::move(factory);
    else
        overrides.erase(clsid);
    return previous;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ClassFactory factory;
    {
        // Copying the factory out lets it run unlocked; one that called back into this function
        // would otherwise lock the non-recursive mutex twice.
        std::lock_guard<std::mutex> guard(g_factoriesLock);
        if (auto it = Overrides().find(clsid); it != Overrides().end()) factory = it->second;
    }
    IUnknown* created = factory ? factory() : CreateBuiltIn(clsid);
    // A null from a registered factory is reported as out of memory and does not fall back to the
    // built-in class.
    if (!created) return factory ? E_OUTOFMEMORY : REGDB_E_CLASSNOTREG;
    // Holding one reference around the lookup destroys the object when the interface is missing.
    created->AddRef();
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

}  // namespace platform
