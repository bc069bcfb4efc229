// The whole frame path as the program runs it: one pre-filled camera sample
// pushed, frame after frame, into the cropper's input of a real running
// graph (the cropper with the command layer's DigitalZoomCallback and
// ScaleFrame, the splitter, the null sink, the renderer and the virtual
// camera's writer, with the virtual camera installed in a private runtime
// folder). The simulated camera runs too but sends one frame a minute, so the
// pushes are the frames. Beside it, in the same run: libyuv's 24-bit road for
// the same scaling step (RGB24 to ARGB, ARGBScale, ARGB to RGB24) plus the
// same two frame copies (splitter to renderer, writer to the shared frame),
// which is about the least a path built on libyuv would do per frame. The
// writer's copy goes to the next of the virtual camera's frame buffers in
// turn, as the writer's does, so it meets memory as cold as the writer's.
// And, to show what the graph itself adds, ScaleFrame alone with the same two
// copies, outside any graph. Each benchmark reports p50 and p99 of the time
// per frame; the repetitions of all of them are interleaved at random.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

#include "PushedGraph.h"
#include "platform/media/IVideoFrameTap.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamLayout.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "zoom/scale_image2.h"

using namespace platform;

namespace {

constexpr int kOutW = 1280, kOutH = 720;
constexpr float kZoom = 1.5f;

struct Case {
    const char* name;
    int camW, camH;
    // The step ScaleFrame takes at zoom 1.5, for libyuv: source rectangle in
    // the camera picture, destination rectangle in the output.
    int fromX, fromY, fromW, fromH, toX, toY, toW, toH;
};
// 1080p: crop 856 x 480 from the centre, enlarge onto 1280 x 720.
// 480p: scale first to 964 x 720, centred with black at the sides.
const Case kCases[] = {
    {"1080p", 1920, 1080, 532, 300, 856, 480, 0, 0, 1280, 720},
    {"480p", 640, 480, 0, 0, 640, 480, 158, 0, 964, 720},
};

std::vector<std::uint8_t> Picture(int w, int h) { return BenchPicture(std::size_t(w) * h * 3); }

// The renderer's kept frame and the virtual camera's ring of frame buffers,
// a frame of the largest size apart like the shared segment's.
class FrameCopies {
public:
    explicit FrameCopies(std::size_t frame)
        : m_frame(frame), m_kept(frame), m_ring(vcam::kFrameBuffers * vcam::kFrameStride) {}
    void Copy(const std::uint8_t* from) {
        std::memcpy(m_kept.data(), from, m_frame);
        std::memcpy(m_ring.data() + m_next * vcam::kFrameStride, from, m_frame);
        benchmark::DoNotOptimize(m_ring.data());
        benchmark::ClobberMemory();
        m_next = (m_next + 1) % vcam::kFrameBuffers;
    }

private:
    std::size_t m_frame;
    std::vector<std::uint8_t> m_kept;
    std::vector<std::uint8_t> m_ring;
    std::size_t m_next = 0;
};

void Report(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

// The command layer's callback, timed: the share of a frame that the scaling
// step takes inside the graph.
struct TimedZoom {
    PanTiltZoomWrapper* ptz;
    std::vector<double> ms;
};

int TimedZoomCallback(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
                      void* context) {
    auto* timed = static_cast<TimedZoom*>(context);
    const auto start = std::chrono::steady_clock::now();
    const int result = PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, pixels, timed->ptz);
    timed->ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return result;
}

bool InstallCameras() {
    std::vector<BenchCamera> cameras;
    for (const Case& c : kCases) cameras.push_back({c.name, c.camW, c.camH, MEDIASUBTYPE_RGB24});
    return InstallBenchCameras(cameras);
}

void WholePath(benchmark::State& state, const Case& c, int quality) {
    if (!InstallCameras()) {
        state.SkipWithError("the virtual camera could not be installed");
        return;
    }
    PanTiltZoomWrapper ptz;
    ptz.SetDigitalZoom(kZoom);
    ptz.SetZoomQuality(quality);
    TimedZoom timed{&ptz, {}};
    timed.ms.reserve(4096);
    PushedGraph graph;
    const std::string failed =
        graph.Start({c.name, c.camW, c.camH, MEDIASUBTYPE_RGB24}, kOutW, kOutH, &TimedZoomCallback, &timed);
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    ComPtr<IVideoFrameTap> renderer = QueryAs<IVideoFrameTap>(graph.Graph().Renderer());
    const std::uint64_t before = renderer ? renderer->FramesReceived() : 0;
    std::vector<double> ms;
    ms.reserve(4096);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = graph.Push();
        const auto spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(spent / 1000.0);
        ms.push_back(spent);
        if (FAILED(hr)) {
            state.SkipWithError("the cropper refused the sample");
            break;
        }
    }
    graph.Stop();
    Report(state, ms);
    if (!timed.ms.empty()) {
        std::sort(timed.ms.begin(), timed.ms.end());
        state.counters["scale_p50_ms"] = timed.ms[timed.ms.size() / 2];
    }
    if (renderer) state.counters["rendered"] = double(renderer->FramesReceived() - before);
    state.counters["sink_frames"] = double(graph.Graph().Sink()->SamplesReceived());
}

// libyuv's 24-bit scale of the same step plus two copies of the output frame.
void LibyuvPath(benchmark::State& state, const Case& c, libyuv::FilterMode filter) {
    const std::vector<std::uint8_t> camera = Picture(c.camW, c.camH);
    std::vector<std::uint8_t> argbIn(std::size_t(c.fromW) * c.fromH * 4);
    std::vector<std::uint8_t> argbOut(std::size_t(kOutW) * kOutH * 4);
    const std::size_t frame = std::size_t(kOutW) * kOutH * 3;
    std::vector<std::uint8_t> output(frame);
    FrameCopies copies(frame);
    const int camStride = c.camW * 3;
    const std::uint8_t* from = camera.data() + std::size_t(c.fromY) * camStride + std::size_t(c.fromX) * 3;
    std::uint8_t* to = argbOut.data() + (std::size_t(c.toY) * kOutW + c.toX) * 4;
    std::vector<double> ms;
    ms.reserve(4096);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        libyuv::RGB24ToARGB(from, camStride, argbIn.data(), c.fromW * 4, c.fromW, c.fromH);
        libyuv::ARGBScale(argbIn.data(), c.fromW * 4, c.fromW, c.fromH, to, kOutW * 4, c.toW, c.toH, filter);
        libyuv::ARGBToRGB24(argbOut.data(), kOutW * 4, output.data(), kOutW * 3, kOutW, kOutH);
        copies.Copy(output.data());
        const auto spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(spent / 1000.0);
        ms.push_back(spent);
    }
    Report(state, ms);
}

// The scaler's step of the whole path, as DigitalZoomCallback calls it, plus
// the same two frame copies, with no graph around it.
void ScalerPath(benchmark::State& state, const Case& c, int quality) {
    std::vector<std::uint8_t> camera = Picture(c.camW, c.camH);
    const std::size_t frame = std::size_t(kOutW) * kOutH * 3;
    std::vector<std::uint8_t> output(frame);
    FrameCopies copies(frame);
    scale_image2 scaler;
    const std::int32_t widths[2] = {c.camW, kOutW};
    const std::int32_t heights[2] = {c.camH, kOutH};
    std::vector<double> ms;
    ms.reserve(4096);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::uint8_t* buffers[2] = {camera.data(), output.data()};
        std::int32_t panX = 0, panY = 0, canPan = 0;
        std::uint8_t flags = 0;
        scaler.ScaleFrame(buffers, widths, heights, panX, panY, canPan, kZoom, kZoom, flags, quality);
        copies.Copy(output.data());
        const auto spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(spent / 1000.0);
        ms.push_back(spent);
    }
    Report(state, ms);
}

}  // namespace

int main(int argc, char** argv) {
    // The virtual camera and the registry go to private folders, never the user's.
    char runtime[] = "/tmp/vistrelo-bench-graph.XXXXXX";
    if (mkdtemp(runtime) == nullptr) return 1;
    const std::string config = std::string(runtime) + "/config";
    const std::string run = std::string(runtime) + "/run";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(run);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);

    for (const Case& c : kCases) {
        for (const auto& [name, quality, filter] :
             {std::tuple{"nearest", 0, libyuv::kFilterNone}, std::tuple{"bilinear", 1, libyuv::kFilterBilinear}}) {
            const std::string suffix = std::string(c.name) + "->720p/" + name;
            benchmark::RegisterBenchmark(("WholePath/" + suffix).c_str(),
                                         [&c, quality = quality](benchmark::State& s) { WholePath(s, c, quality); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ScaleFramePlusCopies/" + suffix).c_str(),
                                         [&c, quality = quality](benchmark::State& s) { ScalerPath(s, c, quality); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("LibyuvPlusCopies/" + suffix).c_str(),
                                         [&c, filter = filter](benchmark::State& s) { LibyuvPath(s, c, filter); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    // Several interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vcam::RemoveVirtualCamera();
    std::filesystem::remove_all(runtime);
    return 0;
}
