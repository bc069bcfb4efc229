// The JPEG writer at the remote image's quality against libjpeg-turbo's own
// TurboJPEG compressor, and the Dashboard's image answer (the grabbed frame
// encoded as it lies) against TurboJPEG on the same frame and against the
// preparation it used to make (copy, FlipRows, SwapRedBlue, encode).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "snapshot/JpegFile.h"

namespace {

constexpr int kQuality = snapshot::kRemoteJpegQuality;
constexpr std::size_t kImageBufferSize = 6221824;  // the server's image buffer
constexpr std::size_t kWorkBufferSize = 1920 * 1080 * 3;
constexpr int kRepetitions = 5;

// A camera-like picture: smooth shading with fine noise, top-down RGB.
std::vector<unsigned char> CameraPicture(int width, int height) {
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    std::minstd_rand random(1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
            const int noise = int(random() % 9) - 4;
            p[0] = static_cast<unsigned char>(std::clamp(60 + 150 * x / width + noise, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(40 + 170 * y / height + noise, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(200 - 100 * (x + y) / (width + height) + noise, 0, 255));
        }
    }
    return rgb;
}

// The same picture as the video path grabs it: bottom-up, blue-green-red.
std::vector<unsigned char> AsFrame(const std::vector<unsigned char>& rgb, int width, int height) {
    std::vector<unsigned char> frame(rgb);
    snapshot::FlipRows(frame.data(), width * 3, height);
    snapshot::SwapRedBlue(frame.data(), width, height);
    return frame;
}

void SetSize(benchmark::State& state, int width, int height, std::size_t bytes) {
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
    state.counters["jpeg_bytes"] = double(bytes);
}

void BM_WriteJpeg(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto rgb = CameraPicture(w, h);
    std::vector<unsigned char> out(kImageBufferSize);
    std::size_t n = 0;
    for (auto _ : state) {
        n = snapshot::WriteJpeg(nullptr, out.data(), out.size(), rgb.data(), w, h, 1, kQuality);
        benchmark::DoNotOptimize(n);
    }
    if (n == 0) {
        state.SkipWithError("WriteJpeg gave no bytes");
    }
    SetSize(state, w, h, n);
}

// TurboJPEG with 4:2:0 sampling, as libjpeg's defaults give, on `image` in
// `format` with `flags`. By default it takes the fast integer DCT when
// compressing; with TJFLAG_ACCURATEDCT it uses the same DCT as our writer.
// same_bytes tells whether its stream equals `ours` (our writer's stream of
// the same picture).
void TurboJpeg(benchmark::State& state, const std::vector<unsigned char>& image, int format, int flags,
               const std::vector<unsigned char>& ours) {
    const int w = int(state.range(0)), h = int(state.range(1));
    tjhandle handle = tjInitCompress();
    std::vector<unsigned char> out(tjBufSize(w, h, TJSAMP_420));
    unsigned long n = 0;
    for (auto _ : state) {
        unsigned char* target = out.data();
        n = out.size();
        if (tjCompress2(handle, image.data(), w, 0, h, format, &target, &n, TJSAMP_420, kQuality,
                        flags | TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    tjDestroy(handle);
    SetSize(state, w, h, n);
    state.counters["same_bytes"] = ours.size() == n && std::memcmp(ours.data(), out.data(), n) == 0 ? 1 : 0;
}

std::vector<unsigned char> Trimmed(std::vector<unsigned char> stream, std::size_t bytes) {
    stream.resize(bytes);
    return stream;
}

// TurboJPEG on the top-down RGB picture, beside WriteJpeg.
void TurboJpegRgb(benchmark::State& state, int flags) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto rgb = CameraPicture(w, h);
    std::vector<unsigned char> ours(kImageBufferSize);
    const std::size_t m = snapshot::WriteJpeg(nullptr, ours.data(), ours.size(), rgb.data(), w, h, 1, kQuality);
    TurboJpeg(state, rgb, TJPF_RGB, flags, Trimmed(std::move(ours), m));
}

void BM_TurboJpeg(benchmark::State& state) { TurboJpegRgb(state, 0); }

void BM_TurboJpegAccurateDct(benchmark::State& state) { TurboJpegRgb(state, TJFLAG_ACCURATEDCT); }

// TurboJPEG encoding the grabbed frame as it is (BGR, rows bottom-up) with
// the writer's DCT: the peer of the Dashboard's image answer, which encodes
// that frame with WriteJpegFromFrame.
void BM_TurboJpegFromFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frame = AsFrame(CameraPicture(w, h), w, h);
    std::vector<unsigned char> ours(kImageBufferSize);
    const std::size_t m =
        snapshot::WriteJpegFromFrame(nullptr, ours.data(), ours.size(), frame.data(), w, h, kQuality);
    TurboJpeg(state, frame, TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT, Trimmed(std::move(ours), m));
}

// What the Dashboard did for "getimage.jpg" before it encoded the grabbed
// frame directly (BM_EncodeFromFrame): copy the frame into a work buffer,
// make it top-down RGB, encode.
void BM_PrepareAndEncode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frame = AsFrame(CameraPicture(w, h), w, h);
    std::vector<unsigned char> work(kWorkBufferSize);
    std::vector<unsigned char> out(kImageBufferSize);
    std::size_t n = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), frame.data(), frame.size());
        snapshot::FlipRows(work.data(), w * 3, h);
        snapshot::SwapRedBlue(work.data(), w, h);
        n = snapshot::WriteJpeg(nullptr, out.data(), out.size(), work.data(), w, h, 1, kQuality);
        benchmark::DoNotOptimize(n);
    }
    SetSize(state, w, h, n);
}

// The preparation alone, to show its share of the above.
void BM_PrepareOnly(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frame = AsFrame(CameraPicture(w, h), w, h);
    std::vector<unsigned char> work(kWorkBufferSize);
    for (auto _ : state) {
        std::memcpy(work.data(), frame.data(), frame.size());
        snapshot::FlipRows(work.data(), w * 3, h);
        snapshot::SwapRedBlue(work.data(), w, h);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    SetSize(state, w, h, 0);
}

// libjpeg-turbo reads the grabbed frame as it is: BGR input, rows fed from the
// bottom of the buffer up. Checked to give the same bytes before timing.
void BM_EncodeFromFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto rgb = CameraPicture(w, h);
    const auto frame = AsFrame(rgb, w, h);
    std::vector<unsigned char> out(kImageBufferSize);
    std::vector<unsigned char> reference(kImageBufferSize);
    const std::size_t expected =
        snapshot::WriteJpeg(nullptr, reference.data(), reference.size(), rgb.data(), w, h, 1, kQuality);
    std::size_t n = snapshot::WriteJpegFromFrame(nullptr, out.data(), out.size(), frame.data(), w, h, kQuality);
    if (n != expected || std::memcmp(out.data(), reference.data(), n) != 0) {
        state.SkipWithError("the direct encoding differs from the prepared one");
        return;
    }
    for (auto _ : state) {
        n = snapshot::WriteJpegFromFrame(nullptr, out.data(), out.size(), frame.data(), w, h, kQuality);
        benchmark::DoNotOptimize(n);
    }
    SetSize(state, w, h, n);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({320, 240})->Args({640, 480})->Args({1280, 720})->Args({1920, 1080});
    b->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_WriteJpeg)->Apply(Sizes);
BENCHMARK(BM_TurboJpeg)->Apply(Sizes);
BENCHMARK(BM_TurboJpegAccurateDct)->Apply(Sizes);
BENCHMARK(BM_PrepareAndEncode)->Apply(Sizes);
BENCHMARK(BM_PrepareOnly)->Apply(Sizes);
BENCHMARK(BM_EncodeFromFrame)->Apply(Sizes);
BENCHMARK(BM_TurboJpegFromFrame)->Apply(Sizes);

// The repetitions of all benchmarks interleaved at random unless the command
// line says otherwise, so that a busy neighbour slows each of them alike.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
