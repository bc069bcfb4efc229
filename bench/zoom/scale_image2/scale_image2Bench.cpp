// ScaleFrame against libyuv on the same scaling step, two ways:
//   ARGBScale  the step alone in 32-bit ARGB converted beforehand (no crop,
//              no black border, no conversion);
//   RGB24path  what a 24-bit pipeline built on libyuv would do per frame:
//              the used part of the camera picture to ARGB, ARGBScale, the
//              output back to 24 bits.
// libyuv gets the step that ScaleFrame's chosen path performs (the same
// source rectangle scaled to the same destination size); ScaleFrame's black
// fill and placement come on top. Throughput is output megapixels per second
// of the whole output frame for all. The repetitions of all benchmarks are
// interleaved at random, so that a noisy neighbour hits every one alike; a
// table at the end gives the medians and the ratios (higher: ours faster).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zoom/scale_image2.h"

namespace {

constexpr int kRepetitions = 9;
constexpr int kArgbBytes = 4;
constexpr int kRgbBytes = 3;
const char kRateCounter[] = "MP/s";

struct Rect {
    int x, y, w, h;
};

struct Case {
    const char* name;
    int camW, camH, outW, outH;
    float zoom;
    // The step ScaleFrame's path takes for this case, for libyuv.
    Rect from;  // in the camera picture
    Rect to;    // in the output picture
};

// 1.5: crop 1280/1.5 = 853 -> aligned 856 by 720/1.5 = 480 first, then enlarge.
// 2.0: 1280 x 960 fits the output, so scale first to 1284 x 960 and centre.
// 0.5: 640 x 360 overflows 320 x 240, so crop 644 x 480 first, then shrink.
const Case kCases[] = {
    {"1920x1080->1280x720", 1920, 1080, 1280, 720, 1.5f, {532, 300, 856, 480}, {0, 0, 1280, 720}},
    {"640x480->1920x1080", 640, 480, 1920, 1080, 2.0f, {0, 0, 640, 480}, {318, 60, 1284, 960}},
    {"1280x720->320x240", 1280, 720, 320, 240, 0.5f, {318, 120, 644, 480}, {0, 0, 320, 240}},
};

std::vector<std::uint8_t> Camera(int w, int h)
{
    std::vector<std::uint8_t> p(std::size_t(w) * h * kRgbBytes);
    std::uint32_t v = 0x12345678u;
    for (auto& b : p) {
        v = v * 1664525u + 1013904223u;
        b = std::uint8_t(v >> 24);
    }
    return p;
}

void SetRate(benchmark::State& state, const Case& c)
{
    state.counters[kRateCounter] = benchmark::Counter(double(c.outW) * c.outH * double(state.iterations()) / 1e6,
                                                      benchmark::Counter::kIsRate);
}

// `pixels` YUY2: the camera picture (3 bytes a pixel) is read as YUY2, its first 2/3.
void BenchScaleFrame(benchmark::State& state, const Case& c, std::int32_t quality, scale_image2::Kernel kernel,
                     platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp)
{
    if (!scale_image2_kernels::Supported(kernel)) {
        state.SkipWithError("kernel not supported by this processor");
        return;
    }
    std::vector<std::uint8_t> camera = Camera(c.camW, c.camH);
    std::vector<std::uint8_t> output(std::size_t(c.outW) * c.outH * platform::FrameBytesPerPixel(pixels));
    scale_image2 scaler;
    scaler.SelectKernel(kernel);
    const std::int32_t widths[2] = {c.camW, c.outW};
    const std::int32_t heights[2] = {c.camH, c.outH};
    for (auto _ : state) {
        std::uint8_t* buffers[2] = {camera.data(), output.data()};
        std::int32_t panX = 0;
        std::int32_t panY = 0;
        std::int32_t canPan = 0;
        std::uint8_t flags = 0;
        scaler.ScaleFrame(buffers, widths, heights, panX, panY, canPan, c.zoom, c.zoom, flags, quality, pixels);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, c);
}

// A YUY2 camera zoomed into an output of its own size.
const Case kYuy2Case = {"640x480->640x480", 640, 480, 640, 480, 1.5f, {}, {}};

void BenchLibyuv(benchmark::State& state, const Case& c, libyuv::FilterMode filter)
{
    const std::vector<std::uint8_t> camera = Camera(c.camW, c.camH);
    std::vector<std::uint8_t> argb(std::size_t(c.camW) * c.camH * kArgbBytes);
    libyuv::RGB24ToARGB(camera.data(), c.camW * kRgbBytes, argb.data(), c.camW * kArgbBytes, c.camW, c.camH);
    std::vector<std::uint8_t> output(std::size_t(c.outW) * c.outH * kArgbBytes);
    const int srcStride = c.camW * kArgbBytes;
    const int dstStride = c.outW * kArgbBytes;
    const std::uint8_t* from = argb.data() + std::size_t(c.from.y) * srcStride + std::size_t(c.from.x) * kArgbBytes;
    std::uint8_t* to = output.data() + std::size_t(c.to.y) * dstStride + std::size_t(c.to.x) * kArgbBytes;
    for (auto _ : state) {
        libyuv::ARGBScale(from, srcStride, c.from.w, c.from.h, to, dstStride, c.to.w, c.to.h, filter);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, c);
}

// libyuv's 24-bit road: the source rectangle to ARGB, scaled, and the whole
// output frame back to RGB24 (libyuv's RGB24 is the same b, g, r byte order).
void BenchLibyuvRgb24(benchmark::State& state, const Case& c, libyuv::FilterMode filter)
{
    const std::vector<std::uint8_t> camera = Camera(c.camW, c.camH);
    std::vector<std::uint8_t> argbIn(std::size_t(c.from.w) * c.from.h * kArgbBytes);
    std::vector<std::uint8_t> argbOut(std::size_t(c.outW) * c.outH * kArgbBytes);
    std::vector<std::uint8_t> output(std::size_t(c.outW) * c.outH * kRgbBytes);
    const int camStride = c.camW * kRgbBytes;
    const std::uint8_t* from = camera.data() + std::size_t(c.from.y) * camStride + std::size_t(c.from.x) * kRgbBytes;
    const int inStride = c.from.w * kArgbBytes;
    const int outStride = c.outW * kArgbBytes;
    std::uint8_t* to = argbOut.data() + std::size_t(c.to.y) * outStride + std::size_t(c.to.x) * kArgbBytes;
    for (auto _ : state) {
        libyuv::RGB24ToARGB(from, camStride, argbIn.data(), inStride, c.from.w, c.from.h);
        libyuv::ARGBScale(argbIn.data(), inStride, c.from.w, c.from.h, to, outStride, c.to.w, c.to.h, filter);
        libyuv::ARGBToRGB24(argbOut.data(), outStride, output.data(), c.outW * kRgbBytes, c.outW, c.outH);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, c);
}

const char* KernelName(scale_image2::Kernel k)
{
    switch (k) {
    case scale_image2::Kernel::Scalar:
        return "scalar";
    case scale_image2::Kernel::Ssse3:
        return "ssse3";
    case scale_image2::Kernel::Avx2:
        return "avx2";
    }
    return "?";
}

// Keeps the medians of the repetitions for the closing table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find(kRateCounter);
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!run.error_occurred && rate != run.counters.end() && (median || single)) {
                medians[run.run_name.function_name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> medians;
};

std::string Name(const Case& c, const char* what, const char* quality, const char* variant)
{
    return std::string(what) + "/" + c.name + "/" + quality + "/" + variant;
}

}  // namespace

int main(int argc, char** argv)
{
    using Kernel = scale_image2::Kernel;
    struct Quality {
        const char* name;
        std::int32_t value;
        libyuv::FilterMode filter;
    };
    const Quality qualities[] = {{"nearest", kScaleQualityLow, libyuv::kFilterNone},
                                 {"bilinear", 1, libyuv::kFilterBilinear}};
    const Kernel kernels[] = {Kernel::Avx2, Kernel::Ssse3, Kernel::Scalar};

    for (const Case& c : kCases) {
        for (const Quality& q : qualities) {
            for (Kernel k : kernels) {
                benchmark::RegisterBenchmark(Name(c, "ScaleFrame", q.name, KernelName(k)).c_str(),
                                             [&c, q, k](benchmark::State& s) { BenchScaleFrame(s, c, q.value, k); })
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
            benchmark::RegisterBenchmark(Name(c, "ARGBScale", q.name, "libyuv").c_str(),
                                         [&c, q](benchmark::State& s) { BenchLibyuv(s, c, q.filter); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name(c, "RGB24path", q.name, "libyuv").c_str(),
                                         [&c, q](benchmark::State& s) { BenchLibyuvRgb24(s, c, q.filter); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }

    benchmark::RegisterBenchmark(Name(kYuy2Case, "ScaleFrame", "nearest", "yuy2").c_str(),
                                 [](benchmark::State& s) {
                                     BenchScaleFrame(s, kYuy2Case, kScaleQualityLow, scale_image2_kernels::Best(),
                                                     platform::FramePixels::Yuy2TopDown);
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

    // Medians of several repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data(), interleave.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-22s %-9s %-7s %10s %10s %8s %10s %8s\n", "case", "quality", "kernel", "ours MP/s",
                "ARGBScale", "ratio", "RGB24path", "ratio");
    for (const Case& c : kCases) {
        for (const Quality& q : qualities) {
            const auto yuv = reporter.medians.find(Name(c, "ARGBScale", q.name, "libyuv"));
            const auto yuv24 = reporter.medians.find(Name(c, "RGB24path", q.name, "libyuv"));
            for (Kernel k : kernels) {
                const auto ours = reporter.medians.find(Name(c, "ScaleFrame", q.name, KernelName(k)));
                if (ours == reporter.medians.end()) {
                    continue;
                }
                const double base = yuv == reporter.medians.end() ? 0.0 : yuv->second;
                const double base24 = yuv24 == reporter.medians.end() ? 0.0 : yuv24->second;
                std::printf("%-22s %-9s %-7s %10.1f %10.1f %8.2f %10.1f %8.2f\n", c.name, q.name, KernelName(k),
                            ours->second, base, base > 0.0 ? ours->second / base : 0.0, base24,
                            base24 > 0.0 ? ours->second / base24 : 0.0);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
