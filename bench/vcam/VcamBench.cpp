// How the virtual camera holds up at 1920x1080: the writer's time per frame
// with no reader and with seven reader processes copying every frame they
// can, beside a plain memcpy of one frame, and the whole frames per second
// that each reader receives meanwhile.
//
// Run: bench_vcam --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcam/VcamControlDevice.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"

using namespace platform::vcam;

namespace {

// Times the virtual camera's writer at full frame size while forked reader processes copy the
// frames as they come. main installs the camera under a private folder and stores its segment name
// in a global, which the benchmarks and the forked readers then use. Each writer run opens the
// segment, starts a pool of readers and takes their frame counts before and after the timed loop.
// Counts and the stop flag pass between the processes through one shared anonymous mapping.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
constexpr int kReaderWaitMs = 1000;

std::string g_segment;

// Counters that the reader processes share with the benchmark.
struct ReaderBoard {
    // Arrays are indexed by reader number, so a pool may hold at most kMaxReaders readers.
    std::atomic<bool> stop;
    std::atomic<int> ready;
    std::atomic<std::uint64_t> frames[kMaxReaders];
    std::atomic<std::uint64_t> retries[kMaxReaders];
};

// Seven forked readers that copy frames for as long as the board says.
class ReaderPool {
public:
    // With a count of 0 nothing is forked and the wait below ends at once, which gives the run
    // without readers.
    explicit ReaderPool(int count) : m_count(count) {
        // MAP_SHARED is what lets the parent see the children's counts; ordinary memory would
        // become a separate copy at fork.
        void* shared = mmap(nullptr, sizeof(ReaderBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_board = new (shared) ReaderBoard{};
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            // The child leaves through _exit, so it neither continues this loop nor runs the
            // parent's exit handlers or flushes its copied stdio buffers.
            if (pid == 0) _exit(Run(i));
            m_pids.push_back(pid);
        }
        while (m_board->ready.load() < count) sched_yield();
    }
    // Waiting for each child keeps old readers from running on into the next benchmark.
    ~ReaderPool() {
        m_board->stop = true;
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
        munmap(m_board, sizeof(ReaderBoard));
    }
    std::uint64_t Frames(int i) const { return m_board->frames[i].load(); }
    std::uint64_t Retries(int i) const { return m_board->retries[i].load(); }
    int Count() const { return m_count; }

private:
    int Run(int index) {
        std::unique_ptr<VcamReader> reader;
        if (VcamReader::Attach(g_segment, &reader) != VcamError::None) return 1;
        // Counted only after attaching, so the constructor returns, and timing starts, with the
        // readers already in place.
        ++m_board->ready;
        std::vector<std::uint8_t> pixels(kFrameBytes);
        FrameInfo info;
        std::uint64_t last = 0;
        while (!m_board->stop.load(std::memory_order_relaxed)) {
            // A read that gives no frame leaves last unchanged and goes back to check the stop
            // flag.
            if (reader->ReadNext(last, kReaderWaitMs, &pixels, &info) != VcamError::None) continue;
            last = info.sequence;
            // Counts frames received; sequence numbers that a slow reader missed add nothing.
            m_board->frames[index].fetch_add(1, std::memory_order_relaxed);
            m_board->retries[index].store(reader->Retries(), std::memory_order_relaxed);
        }
        return 0;
    }

    const int m_count;
    ReaderBoard* m_board = nullptr;
    std::vector<pid_t> m_pids;
};

std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> frame(kFrameBytes);
    // The shifted term changes the pattern every 4096 bytes: byte 0 is 0, while byte 4096 is
    // 126976 + 1, which truncates to 1.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    return frame;
}

void BM_Memcpy1080p(benchmark::State& state) {
    const std::vector<std::uint8_t> source = Picture();
    std::vector<std::uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_WriteFrame1080p(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = Picture();
    std::unique_ptr<VcamWriter> writer;
    if (VcamWriter::Open(g_segment, &writer) != VcamError::None) {
        state.SkipWithError("cannot open the writer");
        return;
    }
    // Declared after the writer, so it is destroyed first: the readers end while the writer is
    // still open.
    ReaderPool readers(static_cast<int>(state.range(0)));
    std::vector<std::uint64_t> before(kMaxReaders);
    for (int i = 0; i < readers.Count(); ++i) before[i] = readers.Frames(i);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) writer->WriteFrame(frame.data(), kWidth, kHeight);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
    // Leaves before the average below would divide by zero readers.
    if (readers.Count() == 0) return;
    double sum = 0, least = 1e18;
    std::uint64_t retries = 0;
    for (int i = 0; i < readers.Count(); ++i) {
        // For example, 300 new frames in 0.5 seconds give 600 frames per second.
        const double fps = static_cast<double>(readers.Frames(i) - before[i]) / seconds;
        sum += fps;
        least = std::min(least, fps);
        retries += readers.Retries(i);
    }
    state.counters["reader_fps"] = sum / readers.Count();
    state.counters["slowest_reader_fps"] = least;
    state.counters["retries"] = static_cast<double>(retries);
}

BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMicrosecond);
// Real time is used because the readers' work happens in other processes, outside this one's CPU
// time.
BENCHMARK(BM_WriteFrame1080p)->Arg(0)->Arg(7)->ArgName("readers")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A private user folder, so the benchmark never touches the user's own camera.
    char folder[] = "/tmp/vistrelo-bench-vcam-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string base = folder;
    std::filesystem::create_directories(base + "/config");
    std::filesystem::create_directories(base + "/runtime");
    // Both variables must be set before the camera is installed, so that the installation sees the
    // private folders.
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    if (InstallVirtualCamera() != VcamError::None) return 1;
    InstalledCamera camera;
    FindVirtualCamera(&camera);
    g_segment = camera.segmentName;
    // Open the admission once, as the program's graph build does.
    auto device = VcamControlDevice::Open(g_segment);
    std::uint8_t request[kTripleRequestBytes] = {};
    std::memcpy(request, kPropertySetBytes.data(), kPropertySetBytes.size());
    const std::uint32_t fields[5] = {kPropertyDriverInfo, KSPROPERTY_TYPE_SET, kAdmissionValues[0],
                                     kAdmissionValues[1], kAdmissionValues[2]};
    // The five 32-bit fields lie one after another from kPropertyIdOffset; the rest of the request
    // stays zero.
    std::memcpy(request + kPropertyIdOffset, fields, sizeof fields);
    std::uint32_t returned = 0;
    device->DeviceIoControl(IOCTL_KS_PROPERTY, request, sizeof request, request, sizeof request, &returned);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removal comes before the folders are deleted, while the environment still points at them.
    RemoveVirtualCamera();
    std::filesystem::remove_all(base);
    return 0;
}
