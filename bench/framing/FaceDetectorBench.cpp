// The face detector thread's processor time per second of 640 x 480 video at
// 30 frames a second, as a share of one core (the goal: at most 10%), with
// the astronaut portrait in view and with a picture without a face. The
// frames are offered in real time, as the frame path would, and the
// detector thread's time is the process's less this (offering) thread's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "framing/CascadeFaceDetector.h"
#include "framing/FaceDetectorThread.h"
#include "framing/FacePictures.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr auto kFrameInterval = std::chrono::microseconds(33'333);
constexpr int kFramesPerRun = 150;  // five seconds of video
// The frame path offers a copy at most every this many frames.
constexpr int kOfferEveryFrames = 3;

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void DetectorShare(benchmark::State& state, const std::string& file, int size) {
    const test::BgrFrame frame = test::FrameWithPicture(file, kWidth, kHeight, 80, 0, size);
    std::string error;
    auto detector = CascadeFaceDetector::Create(kFrontalFaceCascade, error);
    if (!detector || frame.bytes.empty()) {
        state.SkipWithError(error.empty() ? "no picture" : error.c_str());
        return;
    }
    FaceDetectorThread thread(std::move(detector));
    thread.Start();
    double share = 0, detections = 0, offerMicros = 0;
    for (auto _ : state) {
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double own0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const std::uint64_t before = thread.Detections();
        auto next = std::chrono::steady_clock::now();
        double offering = 0;
        for (int f = 0; f < kFramesPerRun; ++f) {
            if (f % kOfferEveryFrames == 0) {
                const auto t0 = std::chrono::steady_clock::now();
                thread.TryOffer(frame.bytes.data(), kWidth, kHeight, platform::FramePixels::Bgr24BottomUp);
                offering += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            }
            next += kFrameInterval;
            std::this_thread::sleep_until(next);
        }
        const double seconds = kFramesPerRun * std::chrono::duration<double>(kFrameInterval).count();
        const double detectorCpu =
            (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0);
        share = detectorCpu / seconds;
        detections = static_cast<double>(thread.Detections() - before) / seconds;
        offerMicros = offering / (kFramesPerRun / kOfferEveryFrames);
    }
    thread.Stop();
    state.counters["detector_share_of_core"] = share;
    state.counters["detections_per_s"] = detections;
    state.counters["offer_us"] = offerMicros;
}

}  // namespace

BENCHMARK_CAPTURE(DetectorShare, FaceInView, test::kAstronautFile, 480)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DetectorShare, NoFace, test::kCoffeeFile, 480)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
