#include "PushedGraph.h"

#include <cstring>
#include <memory>

#include "platform/capture/CSimulationProvider.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/FramePixels.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/VirtualDriver.h"

using namespace platform;
using namespace platform::capture;

namespace {

// One frame a minute: the simulated camera stays out of the way.
constexpr REFERENCE_TIME kIdleInterval = 60LL * 10000000LL;

std::string Listed(const std::string& name) { return "Bench " + name; }

// The cropper's input pin: what the camera's capture pin is connected to.
ComPtr<IMemInputPin> CropperInput(dshow& graph) {
    std::vector<ComPtr<IPin>> pins;
    graph.Camera()->EnumPins(&pins);
    for (auto& pin : pins) {
        PIN_DIRECTION dir{};
        pin->QueryDirection(&dir);
        ComPtr<IPin> other;
        if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(other.ReleaseAndGetAddressOf())) && other)
            return QueryAs<IMemInputPin>(other.get());
    }
    return nullptr;
}

}  // namespace

bool InstallBenchCameras(const std::vector<BenchCamera>& cameras) {
    static bool done = false;
    static bool ready = false;
    if (done) return ready;
    done = true;
    std::vector<SimulatedDevice> devices;
    for (const BenchCamera& c : cameras) {
        SimulatedDevice device;
        device.friendlyName = Listed(c.name);
        device.devicePath = "sim:" + c.name;
        device.category = CLSID_VideoInputDeviceCategory;
        SimulatedCapability cap;
        cap.subtype = c.subtype;
        cap.minWidth = cap.maxWidth = c.width;
        cap.minHeight = cap.maxHeight = c.height;
        cap.minFrameInterval = cap.maxFrameInterval = kIdleInterval;
        device.capabilities.push_back(cap);
        devices.push_back(device);
    }
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(devices));
    ready = vcam::InstallVirtualCamera() == vcam::VcamError::None;
    vcam::InstallVcamDeviceProvider();
    UseVirtualDriverLink();
    return ready;
}

std::vector<std::uint8_t> BenchPicture(std::size_t bytes) {
    std::vector<std::uint8_t> p(bytes);
    std::uint32_t v = 0x9E3779B9u;
    for (auto& b : p) {
        v = v * 1664525u + 1013904223u;
        b = std::uint8_t(v >> 24);
    }
    return p;
}

PushedGraph::~PushedGraph() { Stop(); }

std::string PushedGraph::Start(const BenchCamera& camera, int outputWidth, int outputHeight, FrameCallback zoom,
                               void* zoomContext) {
    std::vector<DeviceRecord> devices;
    EnumerateDevices(CATEGORY_VIDEO_INPUT, devices);
    DeviceRecord vcam{}, source{};
    for (const DeviceRecord& d : devices) {
        if (d.name == "Vistrelo") vcam = d;
        if (d.name == Listed(camera.name)) source = d;
    }
    OutputWidth = outputWidth;
    OutputHeight = outputHeight;
    if (!m_graph.CreateGraph(vcam, true) || !m_graph.SetCaptureDevice(source) || !m_graph.BuildGraph(true) ||
        m_graph.VirtualFilter() == nullptr)
        return "the graph did not build with the virtual camera";
    m_graph.SetZoomCallback(zoom, zoomContext);
    if (!m_graph.SetState(GRAPH_RUNNING)) return "the graph did not run";
    m_running = true;
    m_input = CropperInput(m_graph);
    ComPtr<IMemAllocator> allocator;
    if (!m_input || FAILED(m_input->GetAllocator(allocator.ReleaseAndGetAddressOf())) ||
        FAILED(allocator->GetBuffer(m_sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0)))
        return "no sample from the cropper's allocator";
    BYTE* data = nullptr;
    m_sample->GetPointer(&data);
    const FramePixels pixels =
        camera.subtype == MEDIASUBTYPE_YUY2 ? FramePixels::Yuy2TopDown : FramePixels::Bgr24BottomUp;
    const std::vector<std::uint8_t> picture =
        BenchPicture(std::size_t(camera.width) * camera.height * FrameBytesPerPixel(pixels));
    if (m_sample->GetSize() < static_cast<std::int64_t>(picture.size())) return "the cropper's samples are too small";
    std::memcpy(data, picture.data(), picture.size());
    m_sample->SetActualDataLength(static_cast<std::int32_t>(picture.size()));
    return {};
}

HRESULT PushedGraph::Push() { return m_input->Receive(m_sample.get()); }

void PushedGraph::Stop() {
    m_sample.Reset();
    m_input.Reset();
    if (!m_running) return;
    m_running = false;
    m_graph.SetState(GRAPH_STOPPED);
    m_graph.SetZoomCallback(nullptr, nullptr);
}
