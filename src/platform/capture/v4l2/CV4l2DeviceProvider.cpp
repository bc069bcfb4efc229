#include "platform/capture/v4l2/CV4l2DeviceProvider.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/capture/v4l2/CV4l2Camera.h"
#include "platform/capture/v4l2/CV4l2Device.h"
#include "platform/capture/v4l2/CV4l2Moniker.h"
#include "platform/kernel/DeviceError.h"
#include "platform/media/CDevicePropertyBag.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"

namespace platform::capture::v4l2 {
namespace {
constexpr const char* kHiddenValue = "0";

std::string CardName(const v4l2_capability& cap) {
    // The search is bounded by the array, so a card name that fills it without a terminator is
    // taken at full length.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(cap.card, 0, sizeof cap.card));
    return std::string(reinterpret_cast<const char*>(cap.card), end ? static_cast<std::size_t>(end - cap.card) : sizeof cap.card);
}

std::uint32_t NodeCapabilities(const v4l2_capability& cap) {
    // Where the driver sets the flag, device_caps describes this node alone, while capabilities
    // covers the whole device, so a webcam's metadata node would otherwise pass as a capture node.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}
}  // namespace

HRESULT CV4l2Moniker::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CV4l2Moniker::BindToStorage(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    ComPtr<IPropertyBag> bag(new CDevicePropertyBag(m_friendlyName, m_devicePath));
    return bag->QueryInterface(iid, object);
}

HRESULT CV4l2Moniker::BindToObject(void*, IMoniker*, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    int error = 0;
    std::unique_ptr<CV4l2Device> device = CV4l2Device::Open(m_system, m_node, &error);
    if (!device) {
        NoteDeviceError(m_node, "", error);
        return VFW_E_NOT_FOUND;
    }
    ComPtr<IBaseFilter> filter(new CV4l2Camera(std::move(device)));
    return filter->QueryInterface(iid, object);
}

bool CV4l2DeviceProvider::IsCamera(std::uint32_t caps, const std::string& card) {
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
    const std::string own = kOwnLoopbackLabel;
    // The space matters: "Vistrelo" and "Vistrelo 2" are refused, but "Vistrelox" is offered.
    return card != own && card.rfind(own + " ", 0) != 0;
}

void CV4l2DeviceProvider::ListDevices(const GUID& category, std::vector<ComPtr<IMoniker>>* devices) {
    if (category != CLSID_VideoInputDeviceCategory) return;
    for (const platform::v4l2::V4l2Node& listed : m_system->ListNodes()) {
        const std::string& node = listed.path;
        int error = 0;
        std::unique_ptr<CV4l2Device> device = CV4l2Device::Open(m_system, node, &error);
        // A camera that another program holds or this user may not open is
        // missing from the list; whoever looked for it hears why.
        if (!device && error != ENOENT && error != ENODEV) NoteDeviceError(node, "", error);
        v4l2_capability cap{};
        if (!device || device->QueryCapabilities(&cap) != 0) continue;
        const std::string card = CardName(cap);
        if (!IsCamera(NodeCapabilities(cap), card)) continue;
        const std::vector<std::string> links = m_system->StableLinks(node);
        devices->emplace_back(new CV4l2Moniker(m_system, node, card, links.empty() ? node : links.front()));
    }
}

void InstallV4l2DeviceProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* setting = std::getenv(kV4l2Variable);
        if (setting && std::strcmp(setting, kHiddenValue) == 0) return;
        DeviceProviders::Add(std::make_shared<CV4l2DeviceProvider>(platform::v4l2::V4l2System()));
    });
}

}  // namespace platform::capture::v4l2
