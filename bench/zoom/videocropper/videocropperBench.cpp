// The cropper's centre-and-crop transform against a plain memcpy of the same
// bytes, and the candidate row copiers that decided CMemCopyMMX's strategy.
#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/TestFilters.h"
#include "zoom/CMemCopyMMX.h"
#include "zoom/videocropper.h"
#include "zoom/videocropper/FakeSample.h"

using namespace platform;

namespace {

// Finds a pin by its place in the filter's own enumeration; at() throws for an index the filter
// does not have, so a miswired rig stops here.
ComPtr<IPin> PinOf(IBaseFilter* f, int n) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    return pins.at(static_cast<std::size_t>(n));
}

// A cropper connected at the given sizes, so Transform runs as in the graph.
struct Connected {
    ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
    ComPtr<IBaseFilter> source;
    // Kept as the concrete type because the benchmark calls Transform on it directly. Members
    // initialise in declaration order and cropperFilter is built from this pointer, so it must
    // stay declared first.
    videocropper* cropper = new videocropper(nullptr, nullptr);
    ComPtr<IBaseFilter> cropperFilter{cropper};
    ComPtr<IBaseFilter> renderer{new CVideoRenderer()};

    Connected(int inW, int inH, int outW, int outH) {
        source = new test::PushSource({MakeVideoType(MEDIASUBTYPE_RGB24, inW, inH, 333333)});
        graph->AddFilter(source.get(), "source");
        graph->AddFilter(cropperFilter.get(), "cropper");
        graph->AddFilter(renderer.get(), "renderer");
        // The crop size is set before either connection, so it is already in place when the pins
        // agree on their types.
        cropperFilter.As<IVideoCropper>()->SetParameters(0, 0, outW, outH);
        // The chain is joined from the source downwards: pin 0 of the cropper takes the camera
        // picture, and pin 1 leads on to the renderer.
        graph->ConnectDirect(PinOf(source.get(), 0).get(), PinOf(cropperFilter.get(), 0).get(), nullptr);
        graph->ConnectDirect(PinOf(cropperFilter.get(), 1).get(), PinOf(renderer.get(), 0).get(), nullptr);
    }
};

void CentreAndCrop(benchmark::State& state) {
    const int inW = static_cast<int>(state.range(0)), inH = static_cast<int>(state.range(1));
    const int outW = static_cast<int>(state.range(2)), outH = static_cast<int>(state.range(3));
    // Graph and samples are built before the loop, so only Transform is timed.
    Connected rig(inW, inH, outW, outH);
    test::FakeSample in(static_cast<std::size_t>(inW) * inH * 3, 0x5A), out(static_cast<std::size_t>(outW) * outH * 3);
    for (auto _ : state) {
        rig.cropper->Transform(&in, &out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    // Counts the bytes of the output, not of the camera picture, to match MemcpyPeer: 320 x 240 x
    // 3 = 230400 bytes per frame in the small case.
    const std::int64_t bytes = std::int64_t{outW} * outH * 3;
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations());  // frames
}

// The peer: one memcpy of exactly the bytes the crop moves.
void MemcpyPeer(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(2)) * state.range(3) * 3;
    // Filling both buffers here touches their memory before timing starts.
    std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}

// Candidate row copiers over a whole crop's rows (stride of the camera picture).
template <typename Copy>
void Rows(benchmark::State& state, Copy copy) {
    // The camera height, range(1), plays no part: the copy starts at the top left, so the source
    // needs only as many rows as the output.
    const int inW = static_cast<int>(state.range(0)), outW = static_cast<int>(state.range(2));
    const int rows = static_cast<int>(state.range(3));
    const std::size_t inRow = static_cast<std::size_t>(inW) * 3, outRow = static_cast<std::size_t>(outW) * 3;
    std::vector<std::uint8_t> from(inRow * rows, 0x5A), to(outRow * rows);
    for (auto _ : state) {
        // The two sides step by different strides. Going from 640 to 320 pixels, each call copies
        // 960 bytes while the source moves on by 1920, unlike the single unbroken block of
        // MemcpyPeer.
        for (int r = 0; r < rows; ++r) copy(to.data() + r * outRow, from.data() + r * inRow, outRow);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outRow) * rows);
}

void RowsCopier(benchmark::State& state) {
    CMemCopyMMX copier;
    // One copier serves all rows, so its construction stays outside the measurement.
    Rows(state, [&](void* d, const void* s, std::size_t n) { copier.Copy(d, s, n); });
}

void RowsEightBytes(benchmark::State& state) {
    Rows(state, [](void* d, const void* s, std::size_t n) {
        auto* to = static_cast<std::uint8_t*>(d);
        auto* from = static_cast<const std::uint8_t*>(s);
        std::size_t i = 0;
        // A memcpy of fixed size is a legal load or store at any alignment. Both registered widths
        // give rows that divide by 8 (960 / 8 = 120 rounds), so the byte loop below has nothing
        // left to do there.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, from + i, 8);
            std::memcpy(to + i, &v, 8);
        }
        for (; i < n; ++i) to[i] = from[i];
    });
}

void RowsSse2(benchmark::State& state) {
    Rows(state, [](void* d, const void* s, std::size_t n) {
        auto* to = static_cast<std::uint8_t*>(d);
        auto* from = static_cast<const std::uint8_t*>(s);
        std::size_t i = 0;
        // The unaligned forms are used because the copier is promised nothing about its pointers.
        // A row of 960 bytes takes 60 rounds; other widths would leave up to 15 bytes for the
        // tail.
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        for (; i < n; ++i) to[i] = from[i];
    });
}

// Order: camera width, camera height, output width, output height, as the range() calls read them.
// All benchmarks share the two sets so that their rates can be compared line by line.
#define SIZES Args({640, 480, 320, 240})->Args({1920, 1080, 1280, 720})
BENCHMARK(CentreAndCrop)->SIZES;
BENCHMARK(MemcpyPeer)->SIZES;
BENCHMARK(RowsCopier)->SIZES;
BENCHMARK(RowsEightBytes)->SIZES;
BENCHMARK(RowsSse2)->SIZES;

}  // namespace

BENCHMARK_MAIN();
