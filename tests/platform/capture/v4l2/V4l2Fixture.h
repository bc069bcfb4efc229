#pragma once
// A fake kernel with cameras on it, and a graph that streams one of them
// into a renderer whose last picture the tests read.
#include <gtest/gtest.h>

#include <memory>

#include "platform/capture/v4l2/CV4l2DeviceProvider.h"
#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IMediaEventEx.h"
#include "platform/media/IPropertyBag.h"
#include "platform/media/MediaGuids.h"
#include "platform/testing/CFakeV4l2System.h"
#include "support/TempDir.h"

namespace test::v4l2 {

using namespace platform;
using namespace platform::capture::v4l2;
using namespace platform::testing;

inline constexpr int kWaitMs = 10000;

inline FakeFrameSize Discrete(std::uint32_t w, std::uint32_t h, std::vector<v4l2_fract> intervals = {{1, 30}}) {
    FakeFrameSize s;
    s.width = w;
    s.height = h;
    s.intervals = std::move(intervals);
    return s;
}

// A webcam with one format at one size.
inline FakeV4l2Device Webcam(const std::string& node, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
    FakeV4l2Device d;
    d.node = node;
    d.card = "Fake Webcam";
    d.formats.push_back({fourcc, "fake format", {Discrete(w, h)}});
    return d;
}

// What the device enumerator would list: name, path and the moniker to bind.
struct Listed {
    std::string name, path;
    ComPtr<IMoniker> moniker;
};

inline std::string ReadText(IMoniker* moniker, const char* property) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut()))) return {};
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    if (FAILED(bag->Read(property, &v, nullptr))) return {};
    return v.bstrVal;
}

inline std::vector<Listed> List(const std::shared_ptr<CFakeV4l2System>& system) {
    CV4l2DeviceProvider provider(system);
    std::vector<ComPtr<IMoniker>> monikers;
    provider.ListDevices(CLSID_VideoInputDeviceCategory, &monikers);
    std::vector<Listed> out;
    for (auto& m : monikers) out.push_back({ReadText(m.get(), "FriendlyName"), ReadText(m.get(), "DevicePath"), m});
    return out;
}

inline ComPtr<IPin> FirstPin(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    return pins.empty() ? ComPtr<IPin>() : pins.front();
}

// One camera of the fake, bound and connected (through whatever converter the graph inserts) to a renderer.
struct StreamRig {
    std::shared_ptr<CFakeV4l2System> system = std::make_shared<CFakeV4l2System>();
    ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
    ComPtr<IBaseFilter> camera;
    ComPtr<IBaseFilter> renderer{new CVideoRenderer()};
    ComPtr<IVideoFrameTap> tap = renderer.As<IVideoFrameTap>();
    std::string node;

    explicit StreamRig(FakeV4l2Device device) : node(device.node) { system->Add(std::move(device)); }
    ~StreamRig() {
        if (graph) graph.As<IMediaControl>()->Stop();
    }

    // Binds the camera; false when it cannot be bound.
    bool Bind() {
        auto listed = List(system);
        if (listed.size() != 1) return false;
        return SUCCEEDED(listed[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.AsVoidOut()));
    }
    HRESULT Connect() {
        graph->AddFilter(camera.get(), "Capture Device");
        graph->AddFilter(renderer.get(), "Video Renderer");
        return graph->Connect(FirstPin(camera.get()).get(), FirstPin(renderer.get()).get());
    }
    // Runs the graph and waits until the device streams with buffers queued.
    bool Run() {
        if (graph.As<IMediaControl>()->Run() != S_OK) return false;
        return WaitUntil([&] { return system->IsStreaming(node) && system->QueuedBuffers(node) > 0; }, kWaitMs);
    }
    // Pushes one frame and waits for the renderer to count it.
    bool Deliver(const std::vector<std::uint8_t>& bytes) {
        const std::uint64_t before = tap->FramesReceived();
        if (!WaitUntil([&] { return system->QueuedBuffers(node) > 0; }, kWaitMs)) return false;
        if (!system->PushFrame(node, bytes)) return false;
        return WaitUntil([&] { return tap->FramesReceived() > before; }, kWaitMs);
    }
};

}  // namespace test::v4l2
