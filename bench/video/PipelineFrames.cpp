// Frames through the whole frame path of one configuration, for counting its
// instructions per frame under callgrind (bench/video/run_pipeline_callgrind)
// and, run alone, for its time per frame. The graph is the program's own (see
// PushedGraph.h) with the command layer's DigitalZoomCallback, and up to
// seven reader processes hold slots of the shared-memory ring, so the writer
// stores every frame as it does for attached webcam applications. The readers
// only hold their slots: what they do with a frame is their own processes'
// work, not the path's.
//
// Usage: bench_pipeline_frames [--camera=WxH] [--layout=yuy2|rgb] [--output=WxH]
//          [--zoom=Z] [--quality=Q] [--readers=N] [--frames=N] [--warmup=N]
// Prints one line: the configuration, the frames counted and p50/p99 ms a frame.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Outside valgrind the requests do nothing anyway.
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(what)
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PrivateFolders.h"
#include "PushedGraph.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamLayout.h"
#include "platform/vcam/VcamReader.h"
#include "ptz/PanTiltZoomWrapper.h"

using namespace platform;

namespace {

struct Options {
    int cameraWidth = 640, cameraHeight = 480;
    bool yuy2 = true;
    int outputWidth = 1920, outputHeight = 1080;
    float zoom = 2.5f;
    int quality = 0;
    int readers = static_cast<int>(vcam::kMaxReaders);
    int frames = 100;
    int warmup = 10;
};

bool Size(const char* text, int& width, int& height) { return std::sscanf(text, "%dx%d", &width, &height) == 2; }

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const auto value = [a](const char* key) -> const char* {
            const std::size_t n = std::strlen(key);
            return std::strncmp(a, key, n) == 0 ? a + n : nullptr;
        };
        const char* v = nullptr;
        bool ok = true;
        if ((v = value("--camera="))) ok = Size(v, o.cameraWidth, o.cameraHeight);
        else if ((v = value("--output="))) ok = Size(v, o.outputWidth, o.outputHeight);
        else if ((v = value("--layout="))) ok = (o.yuy2 = std::strcmp(v, "yuy2") == 0) || std::strcmp(v, "rgb") == 0;
        else if ((v = value("--zoom="))) o.zoom = std::strtof(v, nullptr);
        else if ((v = value("--quality="))) o.quality = std::atoi(v);
        else if ((v = value("--readers="))) o.readers = std::atoi(v);
        else if ((v = value("--frames="))) o.frames = std::atoi(v);
        else if ((v = value("--warmup="))) o.warmup = std::atoi(v);
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "bench_pipeline_frames: cannot use %s\n", a);
            return false;
        }
    }
    return o.frames > 0 && o.readers >= 0 && o.readers <= static_cast<int>(vcam::kMaxReaders);
}

// Reader processes that attach to the ring and hold their slots until the
// pipe they wait on closes. Forked before the graph starts any thread.
class HeldReaders {
public:
    HeldReaders(const std::string& segment, int count) {
        int release[2], ready[2];
        if (pipe(release) != 0 || pipe(ready) != 0) return;
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(release[1]);
                close(ready[0]);
                std::unique_ptr<vcam::VcamReader> reader;
                const char attached = vcam::VcamReader::Attach(segment, &reader) == vcam::VcamError::None;
                if (write(ready[1], &attached, 1) != 1) _exit(1);
                char byte;
                while (read(release[0], &byte, 1) > 0) {
                }
                _exit(0);
            }
            if (pid > 0) m_pids.push_back(pid);
        }
        close(release[0]);
        close(ready[1]);
        m_release = release[1];
        for (std::size_t i = 0; i < m_pids.size(); ++i) {
            char attached = 0;
            if (read(ready[0], &attached, 1) == 1 && attached) ++m_attached;
        }
        close(ready[0]);
    }
    ~HeldReaders() {
        if (m_release >= 0) close(m_release);
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }
    int Attached() const { return m_attached; }

private:
    std::vector<pid_t> m_pids;
    int m_release = -1;
    int m_attached = 0;
};

int Run(const Options& o) {
    const BenchCamera camera{"pipeline", o.cameraWidth, o.cameraHeight,
                             o.yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB24};
    if (!InstallBenchCameras({camera})) {
        std::fprintf(stderr, "bench_pipeline_frames: the virtual camera could not be installed\n");
        return 1;
    }
    vcam::InstalledCamera installed;
    vcam::FindVirtualCamera(&installed);
    HeldReaders readers(installed.segmentName, o.readers);
    if (readers.Attached() != o.readers) {
        std::fprintf(stderr, "bench_pipeline_frames: %d of %d readers attached\n", readers.Attached(), o.readers);
        return 1;
    }
    PanTiltZoomWrapper ptz;
    ptz.SetDigitalZoom(o.zoom);
    ptz.SetZoomQuality(o.quality);
    PushedGraph graph;
    const std::string failed =
        graph.Start(camera, o.outputWidth, o.outputHeight, &PanTiltZoomWrapper::DigitalZoomCallback, &ptz);
    if (!failed.empty()) {
        std::fprintf(stderr, "bench_pipeline_frames: %s\n", failed.c_str());
        return 1;
    }
    // The first frames build the scaler's tables and fault in every buffer.
    for (int i = 0; i < o.warmup; ++i) graph.Push();
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(o.frames));
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < o.frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (FAILED(graph.Push())) {
            std::fprintf(stderr, "bench_pipeline_frames: the cropper refused a frame\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    CALLGRIND_DUMP_STATS_AT("pipeline frames");
    graph.Stop();
    std::sort(ms.begin(), ms.end());
    std::printf("camera=%dx%d layout=%s output=%dx%d zoom=%.2f quality=%d readers=%d frames=%d p50_ms=%.3f "
                "p99_ms=%.3f\n",
                o.cameraWidth, o.cameraHeight, o.yuy2 ? "yuy2" : "rgb", o.outputWidth, o.outputHeight, o.zoom,
                o.quality, o.readers, o.frames, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) return 2;
    return RunInPrivateFolders("vistrelo-bench-pipeline", [&] { return Run(options); });
}
