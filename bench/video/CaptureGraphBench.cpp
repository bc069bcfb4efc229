// A whole running capture graph: a simulated 1920 x 1080 camera through the
// cropper and the splitter to the null sink and the renderer. The camera's
// pattern drawing is measured alone in the same run, so that the graph's own
// cost per frame is the difference of the two medians.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/CTestPattern.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/IVideoFrameTap.h"
#include "video/CaptureGlobals.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::capture;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void PatternOnly(benchmark::State& state) {
    CTestPattern pattern;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::uint64_t n = 0;
    for (auto _ : state) {
        pattern.Render(frame.data(), kWidth, kHeight, n++);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void WholeGraph(benchmark::State& state) {
    static bool installed = false;
    if (!installed) {
        SimulatedDevice cam;
        cam.friendlyName = "Bench Cam";
        cam.devicePath = "sim:bench";
        cam.category = CLSID_VideoInputDeviceCategory;
        SimulatedCapability cap;
        cap.subtype = MEDIASUBTYPE_RGB24;
        cap.minWidth = cap.maxWidth = kWidth;
        cap.minHeight = cap.maxHeight = kHeight;
        cap.minFrameInterval = cap.maxFrameInterval = 1;  // as fast as the graph takes them
        cam.capabilities.push_back(cap);
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{cam}));
        installed = true;
    }
    OutputWidth = static_cast<std::int32_t>(state.range(0));
    OutputHeight = static_cast<std::int32_t>(state.range(1));
    dshow graph;
    if (!graph.CreateGraph({}, false) || !graph.SetCaptureDevice({"Bench Cam", "sim:bench", 0, DEVTYPE_PATH}) ||
        !graph.BuildGraph(false) || !graph.SetState(GRAPH_RUNNING)) {
        state.SkipWithError("the graph did not build");
        return;
    }
    ComPtr<IVideoFrameTap> renderer = QueryAs<IVideoFrameTap>(graph.Renderer());
    std::uint64_t seen = renderer->FramesReceived();
    for (auto _ : state) {
        // Each iteration is one frame through every branch; the camera sends as fast as it can.
        while (renderer->FramesReceived() == seen) {
        }
        seen = renderer->FramesReceived();
    }
    graph.SetState(GRAPH_STOPPED);
    state.SetItemsProcessed(state.iterations());
    state.counters["sink_frames"] = static_cast<double>(graph.Sink()->SamplesReceived());
}

BENCHMARK(PatternOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeGraph)->Args({1280, 720})->Args({320, 240})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
