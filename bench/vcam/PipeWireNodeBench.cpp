// The PipeWire camera node as applications meet it, beside GStreamer's
// pipewiresink publishing a videotestsrc pattern at the same size and rate,
// in a private session (bus, daemon, WirePlumber) of its own:
//
//  - processor time of the producing process per frame a reader receives,
//    with 1 and with 7 readers (one of them this program's own counting
//    reader, the rest gst-launch-1.0 pipewiresrc readers);
//  - latency of our node: the time from the frame reaching the virtual
//    camera (the capture time the node stamps into each buffer's header) to
//    the reader's process callback holding the buffer, median and p99.
//
// Our program runs as a user runs it: headless, on a simulated YUY2 webcam at
// 640x480 and 30 frames a second, output size 640x480, so YUY2 goes through
// to the node as the frame path carries it. The producers take turns, several
// rounds; each turn starts its producer afresh.
//
// Run: bench_pipewire_node (from the build folder's bench/vcam)
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mount/SwivelrigServiceProcess.h"
#include "platform/vcam/VcamInstall.h"
#include "support/ChildProcess.h"
#include "support/PipeWireSession.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kRate = 30;
constexpr int kRounds = 5;  // each round takes about half a minute
constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr auto kWindow = std::chrono::seconds(6);
constexpr int kStartLimitMs = 30000;
constexpr double kFrameIntervalMs = 1000.0 / kRate;
constexpr double kShownThreadMs = 0.005;  // threads below this share are left out of the breakdown

constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Bench Cam", "device_path": "sim:bench", "kind": "webcam",
   "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333}]}]})";

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Processor time of each thread of a process, in milliseconds, by thread
// name: the scheduler's own nanosecond count (schedstat), which the 10 ms
// ticks of /proc/PID/stat are far too coarse for at a frame's cost.
std::map<std::string, double> ThreadCpuMs(pid_t pid) {
    std::map<std::string, double> byName;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        byName[name] += ns / 1e6;
    }
    return byName;
}

double Sum(const std::map<std::string, double>& byName) {
    double total = 0;
    for (const auto& [name, ms] : byName) total += ms;
    return total;
}

// This program's own reader of the node "vistrelo": counts the buffers it
// gets and, for our node, how old each frame is when it arrives.
class CountingReader {
public:
    CountingReader() {
        m_loop = pw_thread_loop_new("bench-reader", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        m_events.version = PW_VERSION_STREAM_EVENTS;
        m_events.process = &CountingReader::OnProcess;
        m_stream = pw_stream_new(m_core, "bench-reader",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT, "vistrelo",
                                                   nullptr));
        pw_stream_add_listener(m_stream, &m_listener, &m_events, this);
        std::uint8_t storage[1024];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        spa_pod_frame frame;
        spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_YUY2);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&b, kWidth, kHeight);
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
        // The header meta carries the capture time; without asking for it the buffers may come without.
        spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
        spa_pod_builder_prop(&b, SPA_PARAM_META_type, 0);
        spa_pod_builder_id(&b, SPA_META_Header);
        spa_pod_builder_prop(&b, SPA_PARAM_META_size, 0);
        spa_pod_builder_int(&b, static_cast<std::int32_t>(sizeof(spa_meta_header)));
        const spa_pod* params[] = {format, static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame))};
        pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 2);
        pw_thread_loop_unlock(m_loop);
    }
    ~CountingReader() {
        pw_thread_loop_lock(m_loop);
        pw_stream_destroy(m_stream);
        pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    std::uint64_t Frames() const { return m_frames; }
    // The latencies taken since the last call, in milliseconds.
    std::vector<double> TakeLatencies() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_latencies, {});
    }

private:
    static void OnProcess(void* data) {
        auto* self = static_cast<CountingReader*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream);
        if (!buffer) return;
        const std::int64_t now = MonotonicNs();
        if (buffer->buffer->datas[0].chunk->size > 0) {
            ++self->m_frames;
            if (auto* header = static_cast<spa_meta_header*>(
                    spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)));
                header && header->pts > 0 && header->pts < now) {
                std::lock_guard<std::mutex> guard(self->m_lock);
                self->m_latencies.push_back(static_cast<double>(now - header->pts) / 1e6);
            }
        }
        pw_stream_queue_buffer(self->m_stream, buffer);
    }

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
    pw_stream_events m_events{};
    std::atomic<std::uint64_t> m_frames{0};
    std::mutex m_lock;
    std::vector<double> m_latencies;
};

bool NodeListed() {
    return test::ChildProcess::Run("/bin/sh", {"-c", "exec pw-cli ls Node"}).out.find("node.name = \"vistrelo\"") !=
           std::string::npos;
}

enum class Producer { Vistrelo, PipeWireSink };

struct Turn {
    double cpuMsPerFrame = 0;
    std::vector<double> latencies;
};

class Bench {
public:
    bool Prepare() {
        setenv("XDG_CONFIG_HOME", m_config.str().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_runtime.str().c_str(), 1);
        setenv("VISTRELO_TEST_KEEP_ENV", "1", 1);
        m_session = std::make_unique<test::PipeWireSession>();
        if (!m_session->Start()) return Say("no PipeWire session: " + m_session->Problem());
        if (!m_service.Start({"--mount", "0:1.8:Bench rig"})) return Say("the mount service stand-in did not start");
        if (platform::vcam::InstallVirtualCamera() != platform::vcam::VcamError::None)
            return Say("cannot install the virtual camera");
        m_simulation = m_config.str() + "/simulation.json";
        std::ofstream(m_simulation) << kSimulation;
        for (const auto& [value, number] : {std::pair{"cx", kWidth}, std::pair{"cy", kHeight}})
            Reg({"set", "Software\\Quorvanta\\Vistrelo\\Splitter", value, "REG_DWORD", std::to_string(number)});
        Reg({"set", "Software\\Quorvanta\\Vistrelo\\Remote", "server", "REG_DWORD", "0"});
        return true;
    }

    bool Measure(Producer producer, int readers, Turn* turn) {
        std::unique_ptr<test::ProgramProcess> process;
        if (producer == Producer::Vistrelo) {
            process = std::make_unique<test::ProgramProcess>(
                std::vector<std::string>{VISTRELO_PATH, "--headless", "--camera", "Bench Cam"},
                std::vector<std::string>{"VISTRELO_SIMULATION=" + m_simulation});
        } else {
            process = std::make_unique<test::ProgramProcess>(std::vector<std::string>{
                "gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!",
                "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", "!", "pipewiresink", "mode=provide",
                "stream-properties=props,media.class=Video/Source,media.role=Camera,node.name=vistrelo,"
                "node.description=Vistrelo"});
        }
        if (!test::WaitUntil([&] { return NodeListed() || process->Exited(); }, kStartLimitMs) || process->Exited())
            return Say("the producer did not publish: " + process->Output());
        std::vector<std::unique_ptr<test::ProgramProcess>> others;
        for (int i = 1; i < readers; ++i)
            others.push_back(std::make_unique<test::ProgramProcess>(std::vector<std::string>{
                "gst-launch-1.0", "-q", "pipewiresrc", "target-object=vistrelo", "!",
                "video/x-raw,format=YUY2", "!", "fakesink", "sync=false"}));
        CountingReader reader;
        std::this_thread::sleep_for(kWarmUp);  // the readers link and the producer settles
        const std::uint64_t framesBefore = reader.Frames();
        const std::map<std::string, double> cpuBefore = ThreadCpuMs(process->Pid());
        reader.TakeLatencies();
        std::this_thread::sleep_for(kWindow);  // the measuring window
        std::map<std::string, double> threads = ThreadCpuMs(process->Pid());
        const std::uint64_t frames = reader.Frames() - framesBefore;
        for (const auto& [name, ms] : cpuBefore) threads[name] -= ms;
        const double cpu = Sum(threads);
        turn->latencies = reader.TakeLatencies();
        for (auto& other : others)
            if (other->Exited()) return Say("a reader ended early: " + other->Output());
        process->Signal(SIGTERM);
        process->WaitExit(kStartLimitMs);
        if (frames == 0) return Say("the reader got no frames");
        turn->cpuMsPerFrame = cpu / static_cast<double>(frames);
        std::printf("  %-12s %d reader%s: %5.3f ms a frame (%llu frames in %lld s)\n",
                    producer == Producer::Vistrelo ? "vistrelo" : "pipewiresink", readers, readers == 1 ? " " : "s",
                    turn->cpuMsPerFrame, static_cast<unsigned long long>(frames),
                    static_cast<long long>(kWindow.count()));
        std::string shares;
        for (const auto& [name, ms] : threads)
            if (ms / static_cast<double>(frames) >= kShownThreadMs)
                shares += " " + name + " " + std::to_string(ms / static_cast<double>(frames)).substr(0, 5);
        std::printf("      by thread (ms a frame):%s\n", shares.c_str());
        std::fflush(stdout);
        // The next producer takes the same node name: wait until this one's is gone.
        return test::WaitUntil([] { return !NodeListed(); }, kStartLimitMs) || Say("the node stayed");
    }

private:
    static bool Say(const std::string& text) {
        std::fprintf(stderr, "bench_pipewire_node: %s\n", text.c_str());
        return false;
    }
    static void Reg(const std::vector<std::string>& args) { test::ChildProcess::Run(VISTRELO_REG_PATH, args); }

    test::TempDir m_config{"bench-config"}, m_runtime{"bench-runtime"};
    std::unique_ptr<test::PipeWireSession> m_session;
    test::SwivelrigServiceProcess m_service;
    std::string m_simulation;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

}  // namespace

int main() {
    pw_init(nullptr, nullptr);
    Bench bench;
    if (!bench.Prepare()) return 1;
    std::vector<double> cpu[2][2];  // [producer][1 reader, 7 readers]
    std::vector<double> latencies[2];
    const int readerCounts[2] = {1, 7};
    for (int round = 0; round < kRounds; ++round) {
        std::printf("round %d of %d\n", round + 1, kRounds);
        for (int r = 0; r < 2; ++r) {
            for (const Producer producer : {Producer::Vistrelo, Producer::PipeWireSink}) {
                Turn turn;
                if (!bench.Measure(producer, readerCounts[r], &turn)) return 1;
                const int p = producer == Producer::Vistrelo ? 0 : 1;
                cpu[p][r].push_back(turn.cpuMsPerFrame);
                if (p == 0) latencies[r].insert(latencies[r].end(), turn.latencies.begin(), turn.latencies.end());
            }
        }
    }
    std::printf("\nprocessor time of the producer per frame received, %dx%d YUY2 at %d fps, %d rounds:\n", kWidth,
                kHeight, kRate, kRounds);
    for (int r = 0; r < 2; ++r) {
        const auto range = [](const std::vector<double>& v) {
            return std::to_string(*std::min_element(v.begin(), v.end())).substr(0, 5) + ".." +
                   std::to_string(*std::max_element(v.begin(), v.end())).substr(0, 5);
        };
        std::printf("  %d reader%s: vistrelo median %.3f ms (%s), pipewiresink median %.3f ms (%s), ratio %.2f\n",
                    readerCounts[r], readerCounts[r] == 1 ? " " : "s", Median(cpu[0][r]), range(cpu[0][r]).c_str(),
                    Median(cpu[1][r]), range(cpu[1][r]).c_str(), Median(cpu[0][r]) / Median(cpu[1][r]));
    }
    std::printf("latency of our node, frame at the virtual camera to the reader's buffer (one frame is %.1f ms):\n",
                kFrameIntervalMs);
    for (int r = 0; r < 2; ++r)
        std::printf("  %d reader%s: median %.3f ms, p99 %.3f ms (%zu frames)\n", readerCounts[r],
                    readerCounts[r] == 1 ? " " : "s", Median(latencies[r]), Percentile(latencies[r], 0.99),
                    latencies[r].size());
    // The virtual camera's shared memory outlasts the runtime folder.
    shm_unlink(platform::vcam::SegmentNameForUser().c_str());
    return 0;
}
