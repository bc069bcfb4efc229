// The frame path's cost per frame with the auto-framing off and on: the
// command layer's DigitalZoomCallback (the framing's per-frame work, the
// grey copy it hands over now and then, and ScaleFrame) on a 640 x 480
// camera frame with the astronaut portrait into a 640 x 480 output (off: at
// the zoom the framing settles on), paced
// at 30 frames a second so that the detector thread runs beside it as it
// would in the program. Off and on are measured in the same run, one
// repetition of each in turn; each reports the median time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "framing/CascadeFaceDetector.h"
#include "framing/FacePictures.h"
#include "ptz/PanTiltZoomWrapper.h"

namespace {

constexpr int kSize[2] = {640, 480};
constexpr int kFramesPerRepetition = 90;  // three seconds at 30 frames a second
constexpr auto kFrameInterval = std::chrono::microseconds(33'333);
constexpr float kSettledZoom = 1.6f;

void FramePath(benchmark::State& state, bool framing) {
    test::BgrFrame camera = test::FrameWithPicture(test::kAstronautFile, kSize[0], kSize[1], 80, 0, 420);
    if (camera.bytes.empty()) {
        state.SkipWithError("no picture");
        return;
    }
    std::vector<std::uint8_t> output(static_cast<std::size_t>(kSize[0]) * kSize[1] * 3);
    PanTiltZoomWrapper ptz;
    ptz.Framing().SetDetectorFactory([](std::string& error) -> std::unique_ptr<IFaceDetector> {
        return CascadeFaceDetector::Create(kFrontalFaceCascade, error);
    });
    std::string error;
    if (framing && !ptz.Framing().SetEnabled(true, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Off, the user's own zoom stands where the framing settles on this
    // portrait (about 1.6), so both cases scale the same amount.
    if (!framing) ptz.SetDigitalZoom(kSettledZoom);
    int widths[2] = {kSize[0], kSize[0]}, heights[2] = {kSize[1], kSize[1]};
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        auto next = std::chrono::steady_clock::now();
        for (int f = 0; f < kFramesPerRepetition; ++f) {
            std::uint8_t* buffers[2] = {camera.bytes.data(), output.data()};
            const auto t0 = std::chrono::steady_clock::now();
            PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                                    &ptz);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            next += kFrameInterval;
            std::this_thread::sleep_until(next);
        }
        std::sort(micros.begin(), micros.end());
        state.SetIterationTime(micros[micros.size() / 2] * 1e-6);
    }
    state.counters["frame_us_p50"] = micros[micros.size() / 2];
    state.counters["frame_us_p90"] = micros[micros.size() * 9 / 10];
    float zoom = 0;
    ptz.GetDigitalZoom(zoom);
    state.counters["zoom"] = zoom;
    ptz.Framing().SetEnabled(false);
}

}  // namespace

BENCHMARK_CAPTURE(FramePath, FramingOff, false)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FramePath, FramingOn, true)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMicrosecond);
