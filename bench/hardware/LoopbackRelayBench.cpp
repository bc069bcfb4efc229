// The frame path from a real V4L2 camera to the v4l2loopback device, beside
// ffmpeg's plain relay of the same frames, inside the hardware rig's virtual
// machine (bench/hardware/run_relay_bench boots it): vivid is the camera,
// "Vistrelo" the loopback device. For each size the two relays take turns,
// several rounds, and each turn measures on its own freshly loaded loopback:
//
//  - frames a second that a reader of the loopback gets,
//  - processor time of the relay's process per delivered frame,
//  - latency: vivid's pattern is switched between all white and all black
//    and the time until the loopback's picture follows is taken; it includes
//    vivid's wait for its next frame, alike for both relays.
//
// Our program runs as a user runs it: headless, vivid chosen by name, the
// capture format and the output size stored as its dialogs store them, the
// picture zoomed through its web server: 1.0 (it only places the camera
// picture) and 1.5 (it crops and scales every frame), while ffmpeg only
// copies. Each round prints ffmpeg's processor time per frame over ours at
// each zoom, measured in that round; the end gives their medians and ranges.
// Figures come from an emulated processor: compare the relays of one round,
// not the absolute times.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


#include "platform/media/Guid.h"
#include "platform/media/MediaGuids.h"
#include "platform/registry/Registry.h"
#include "platform/vcam/VcamInstall.h"
#include "ptz/ZoomMethod.h"
#include "remote/LoopbackClient.h"
#include "remote/SessionTable.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCamera = "/dev/video0";
constexpr const char* kLoopback = "/dev/video10";
constexpr int kRounds = 3;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kLatencySamples = 9;
constexpr auto kFollowLimit = std::chrono::seconds(10);
constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr std::int32_t kFrameInterval = 333333;  // 100 ns units: 30 frames a second
// The zooms our program runs at, in tenths.
constexpr std::array<int, 2> kZoomTenths = {10, 15};
constexpr std::uint16_t kWebPort = 9091;  // the stored port is held at 9000 or above
constexpr const char* kWebPassword = "bench-only-password";
constexpr unsigned kReaderBuffers = 4;

struct Size {
    int width, height;
};
constexpr std::array<Size, 2> kSizes = {{{640, 480}, {1280, 720}}};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "relay bench: %s\n", why.c_str());
    std::exit(1);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// The argument vector posix_spawn takes; it points into `argv`.
std::vector<char*> SpawnArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs a command to its end; its exit status.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args = SpawnArguments(argv);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A relay process, ended with SIGTERM (then SIGKILL) when the turn is over.
class Relay {
public:
    explicit Relay(const std::vector<std::string>& argv, const std::string& log) {
        std::vector<char*> args = SpawnArguments(argv);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&io, 1, 2);
        if (posix_spawnp(&m_pid, args[0], &io, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&io);
    }
    ~Relay() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(30);
        int status;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    pid_t pid() const { return m_pid; }
    bool Alive() const { return m_pid > 0 && kill(m_pid, 0) == 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // User plus system time of the process so far, in milliseconds.
    double CpuMs() const { return StatCpuMs("/proc/" + std::to_string(m_pid) + "/stat"); }

    // The same per thread name (threads of one name summed), to show where
    // the time goes.
    std::map<std::string, double> ThreadCpuMs() const {
        std::map<std::string, double> byName;
        const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) return byName;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string task = tasks + "/" + entry->d_name;
            std::string name = ReadText(task + "/comm");
            while (!name.empty() && name.back() == '\n') name.pop_back();
            byName[name] += StatCpuMs(task + "/stat");
        }
        closedir(dir);
        return byName;
    }

private:
    static double StatCpuMs(const std::string& path) {
        std::ifstream stat(path);
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15) ticks += std::stod(field);
        return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    pid_t m_pid = -1;
};

// A reader of the loopback device with memory-mapped buffers, as webcam
// applications read it.
class LoopbackReader {
public:
    // Waits until the device streams frames of the wanted size.
    bool Open(Size size, Clock::time_point until) {
        while (Clock::now() < until) {
            if (TryOpen(size)) return true;
            Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~LoopbackReader() { Close(); }

    // The next frame's luma at the picture's centre; nullopt on failure.
    std::optional<int> NextCentreLuma(Clock::time_point until) {
        while (Clock::now() < until) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno != EAGAIN) return std::nullopt;
                pollfd wait{m_fd, POLLIN, 0};
                poll(&wait, 1, 100);
                continue;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(m_maps[buffer.index].first);
            const std::size_t centre =
                (static_cast<std::size_t>(m_size.height / 2) * m_stride) + static_cast<std::size_t>(m_size.width / 2) * 2;
            const int luma = centre < buffer.bytesused ? bytes[centre] : -1;
            Xioctl(m_fd, VIDIOC_QBUF, &buffer);
            return luma;
        }
        return std::nullopt;
    }

private:
    bool TryOpen(Size size) {
        m_fd = open(kLoopback, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(m_fd, VIDIOC_G_FMT, &format) < 0) return false;
        if (static_cast<int>(format.fmt.pix.width) != size.width ||
            static_cast<int>(format.fmt.pix.height) != size.height || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
            return false;
        m_size = size;
        m_stride = format.fmt.pix.bytesperline ? format.fmt.pix.bytesperline : static_cast<std::size_t>(size.width) * 2;
        v4l2_requestbuffers request{};
        request.count = kReaderBuffers;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) return false;
            void* map = mmap(nullptr, buffer.length, PROT_READ, MAP_SHARED, m_fd, buffer.m.offset);
            if (map == MAP_FAILED) return false;
            m_maps.emplace_back(map, buffer.length);
            if (Xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return Xioctl(m_fd, VIDIOC_STREAMON, &type) == 0;
    }
    void Close() {
        for (auto& [map, length] : m_maps) munmap(map, length);
        m_maps.clear();
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    Size m_size{};
    std::size_t m_stride = 0;
    std::vector<std::pair<void*, std::size_t>> m_maps;
};

// One of vivid's controls by its name, and the values of its menu entries by theirs.
struct Control {
    std::uint32_t id = 0;
    std::int32_t initial = 0;
    std::map<std::string, std::int32_t> entries;
};

Control FindControl(int fd, const std::string& name) {
    Control found;
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        if (name == reinterpret_cast<const char*>(query.name)) {
            found.id = query.id;
            found.initial = query.default_value;
            for (std::int32_t i = query.minimum; query.type == V4L2_CTRL_TYPE_MENU && i <= query.maximum; ++i) {
                v4l2_querymenu item{};
                item.id = query.id;
                item.index = static_cast<std::uint32_t>(i);
                if (Xioctl(fd, VIDIOC_QUERYMENU, &item) == 0)
                    found.entries[reinterpret_cast<const char*>(item.name)] = i;
            }
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return found;
}

bool SetControl(int fd, std::uint32_t id, std::int32_t value) {
    v4l2_control control{id, value};
    return Xioctl(fd, VIDIOC_S_CTRL, &control) == 0;
}

std::string CameraCard() {
    const int fd = open(kCamera, O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail(std::string("cannot open ") + kCamera);
    v4l2_capability caps{};
    Xioctl(fd, VIDIOC_QUERYCAP, &caps);
    close(fd);
    return reinterpret_cast<const char*>(caps.card);
}

void ReloadLoopback() {
    // v4l2loopback 0.12.7 with exclusive_caps=1 takes no new writer once one
    // has left, so each turn gets a fresh device.
    Run({"modprobe", "-r", "v4l2loopback"});
    std::vector<std::string> load = {"modprobe", "v4l2loopback"};
    for (auto& w : Words(std::getenv("RIG_LOOPBACK_OPTIONS"))) load.push_back(w);
    if (Run(load) != 0) Fail("cannot load v4l2loopback");
    const auto until = Clock::now() + kStartLimit;
    while (access(kLoopback, R_OK | W_OK) != 0)
        if (Clock::now() > until) Fail("the loopback device did not come");
}

void WriteBytes(const char* path, const char* name, platform::DWORD type, const std::vector<std::uint8_t>& bytes) {
    platform::HKEY key = nullptr;
    if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, path, platform::KEY_ALL_ACCESS, &key, nullptr) !=
        platform::ERROR_SUCCESS)
        Fail(std::string("cannot open the key ") + path);
    platform::RegSetValueEx(key, name, type, bytes.data(), static_cast<platform::DWORD>(bytes.size()));
    platform::RegCloseKey(key);
}

void WriteDword(const char* path, const char* name, std::uint32_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    WriteBytes(path, name, platform::REG_DWORD, {bytes, bytes + sizeof value});
}

// The program's settings for one size: the camera's capture format and the
// output size as its dialogs store them, and its web server on.
void StoreProgramSettings(Size size) {
    constexpr const char* kVideoSource = "Software\\Quorvanta\\Vistrelo\\VideoSource";
    WriteDword(kVideoSource, "ResolutionX", static_cast<std::uint32_t>(size.width));
    WriteDword(kVideoSource, "ResolutionY", static_cast<std::uint32_t>(size.height));
    WriteDword(kVideoSource, "FrameInterval", kFrameInterval);
    const auto guid = platform::GuidToBytes(platform::MEDIASUBTYPE_YUY2);
    WriteBytes(kVideoSource, "GUIDSubtype", platform::REG_BINARY, {guid.begin(), guid.end()});

    constexpr const char* kSplitter = "Software\\Quorvanta\\Vistrelo\\Splitter";
    WriteDword(kSplitter, "cx", static_cast<std::uint32_t>(size.width));
    WriteDword(kSplitter, "cy", static_cast<std::uint32_t>(size.height));

    // The digital zoom, whatever else could zoom.
    WriteDword("Software\\Quorvanta\\Vistrelo\\Zoom", "zoom_method", ZOOM_DIGITAL);

    constexpr const char* kRemote = "Software\\Quorvanta\\Vistrelo\\Remote";
    WriteDword(kRemote, "server", 1);
    WriteDword(kRemote, "port", kWebPort);
    WriteDword(kRemote, "zoom", 1);
    std::vector<std::uint8_t> password(kWebPassword, kWebPassword + std::strlen(kWebPassword) + 1);
    WriteBytes(kRemote, "password", platform::REG_SZ, password);
}

std::string HttpGet(const std::string& pathAndQuery) {
    test::LoopbackClient client(kWebPort);
    if (!client.connected()) return {};
    return client.Exchange("GET /" + pathAndQuery + " HTTP/1.1\r\nHost: rig\r\n\r\n");
}

// Zooms the program's picture through its web server, as a browser would.
bool ZoomThroughTheWeb(int tenths, Clock::time_point until) {
    while (Clock::now() < until) {
        const std::string login = HttpGet("login?user=&password=" + remote::Md5Hex(kWebPassword));
        const std::size_t at = login.find("sessid=");
        if (at != std::string::npos) {
            const std::string reply =
                HttpGet("control?sessid=" + login.substr(at + 7, 16) + "&zoom_absolute=" + std::to_string(tenths));
            return reply.find("zoom=digital:" + std::to_string(tenths * 10)) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

struct Turn {
    double fps = 0, cpuMsPerFrame = 0, latencyMs = 0;
    std::string threads;  // processor ms per frame of each thread name that spent any
};

std::string FormatMs(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One turn of one relay at one size: warm up, count, then the latency samples.
Turn Measure(Relay& relay, Size size, const std::function<bool()>& ready, const std::string& log) {
    LoopbackReader reader;
    if (!reader.Open(size, Clock::now() + kStartLimit)) {
        Fail("the loopback did not stream " + std::to_string(size.width) + "x" + std::to_string(size.height) +
             "; the relay wrote:\n" + ReadText(log));
    }
    if (!ready()) Fail("the relay did not get ready");
    const auto warmed = Clock::now() + kWarmUp;
    while (Clock::now() < warmed)
        if (!reader.NextCentreLuma(warmed + kFollowLimit)) Fail("the loopback stopped during the warm-up");

    Turn turn;
    const double cpuBefore = relay.CpuMs();
    const std::map<std::string, double> threadsBefore = relay.ThreadCpuMs();
    const auto start = Clock::now();
    int frames = 0;
    while (Clock::now() - start < kWindow) {
        if (!reader.NextCentreLuma(start + kWindow + kFollowLimit)) Fail("the loopback stopped while counting");
        ++frames;
    }
    const auto elapsed = Clock::now() - start;
    const double cpu = relay.CpuMs() - cpuBefore;
    turn.fps = frames / std::chrono::duration<double>(elapsed).count();
    turn.cpuMsPerFrame = frames ? cpu / frames : 0;
    for (const auto& [name, ms] : relay.ThreadCpuMs()) {
        const auto before = threadsBefore.find(name);
        const double spent = ms - (before == threadsBefore.end() ? 0.0 : before->second);
        if (frames && spent > 0) turn.threads += "  " + name + " " + FormatMs(spent / frames);
    }

    const int control = open(kCamera, O_RDWR | O_CLOEXEC);
    const Control pattern = FindControl(control, "Test Pattern");
    const auto white = pattern.entries.find("100% White"), black = pattern.entries.find("100% Black");
    if (pattern.id == 0 || white == pattern.entries.end() || black == pattern.entries.end())
        Fail("vivid has no white and black test pattern");
    std::vector<double> latencies;
    for (int sample = 0; sample < kLatencySamples; ++sample) {
        const bool toWhite = sample % 2 == 0;
        const auto switched = Clock::now();
        SetControl(control, pattern.id, toWhite ? white->second : black->second);
        for (;;) {
            const auto luma = reader.NextCentreLuma(switched + kFollowLimit);
            if (!luma) Fail("the loopback's picture did not follow the camera's");
            if (toWhite ? *luma > 200 : *luma < 40) break;
        }
        latencies.push_back(Ms(Clock::now() - switched));
    }
    SetControl(control, pattern.id, pattern.initial);
    close(control);
    turn.latencyMs = Median(latencies);
    return turn;
}

// The mount service stand-in, which the program registers with when it
// starts; it serves no mount.
std::unique_ptr<Relay> StartMountService(const std::string& program) {
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string service = folder + "/../../tools/swivelrig-service/swivelrig-service";
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string simulation = runtime + "/simulation.json";
    std::ofstream(simulation) << R"({"devices": [], "mounts": []})";
    setenv("VISTRELO_SIMULATION", simulation.c_str(), 1);
    const std::string log = runtime + "/service.log";
    auto process = std::make_unique<Relay>(std::vector<std::string>{service, "--log", log}, runtime + "/service.out");
    const auto until = Clock::now() + kStartLimit;
    while (ReadText(log).find("\"running\"") == std::string::npos) {
        if (Clock::now() > until) Fail("the mount service did not start: " + ReadText(runtime + "/service.out"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return process;
}

void PrivateFolders() {
    char base[] = "/tmp/relay-bench.XXXXXX";
    if (!mkdtemp(base)) Fail("cannot make a private folder");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        const std::string dir = std::string(base) + "/" + name;
        mkdir(dir.c_str(), 0700);
        setenv(name, dir.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: bench_loopback_relay PATH-OF-VISTRELO");
    const std::string program = argv[1];
    if (!std::getenv("RIG_LOOPBACK_OPTIONS")) Fail("not inside the rig's virtual machine");
    PrivateFolders();
    if (platform::vcam::InstallVirtualCamera() != platform::vcam::VcamError::None)
        Fail("cannot install the shared-memory virtual camera");
    const std::string card = CameraCard();
    {
        // vivid's text lies over the middle of its picture, where the latency is read.
        const int control = open(kCamera, O_RDWR | O_CLOEXEC);
        const Control osd = FindControl(control, "OSD Text Mode");
        const auto none = osd.entries.find("None");
        if (osd.id == 0 || none == osd.entries.end() || !SetControl(control, osd.id, none->second))
            Fail("cannot turn vivid's text off");
        close(control);
    }
    const auto service = StartMountService(program);
    const std::string log = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/relay.log";

    // Per size and relay ("640x480 vistrelo 1.5"), every round's turn; per
    // size and zoom, every round's ffmpeg / vistrelo processor time.
    std::map<std::string, std::vector<Turn>> turns;
    std::map<std::string, std::vector<double>> ratios;
    const auto zoomText = [](int tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); };
    for (int round = 0; round < kRounds; ++round) {
        for (const Size size : kSizes) {
            const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
            // 0 is ffmpeg, else our zoom; the order turns round every second round.
            std::vector<int> order = {0};
            order.insert(order.end(), kZoomTenths.begin(), kZoomTenths.end());
            if (round % 2 != 0) std::reverse(order.begin(), order.end());
            std::map<int, double> cpu;
            for (const int tenths : order) {
                ReloadLoopback();
                Turn turn;
                if (tenths != 0) {
                    StoreProgramSettings(size);
                    Relay relay({program, "--headless", "--camera", card}, log);
                    turn = Measure(relay, size, [&] { return ZoomThroughTheWeb(tenths, Clock::now() + kStartLimit); },
                                   log);
                } else {
                    Relay relay({"ffmpeg", "-loglevel", "error", "-f", "v4l2", "-input_format", "yuyv422",
                                 "-video_size", sizeText, "-framerate", "30", "-i", kCamera, "-f", "v4l2", "-pix_fmt",
                                 "yuyv422", kLoopback},
                                log);
                    turn = Measure(relay, size, [] { return true; }, log);
                }
                const std::string key = sizeText + (tenths != 0 ? " vistrelo " + zoomText(tenths) : " ffmpeg");
                std::printf("round %d %-22s %6.1f frames/s %7.2f ms CPU/frame %7.1f ms latency\n", round + 1,
                            key.c_str(), turn.fps, turn.cpuMsPerFrame, turn.latencyMs);
                std::printf("        threads (ms/frame):%s\n", turn.threads.c_str());
                std::fflush(stdout);
                turns[key].push_back(turn);
                cpu[tenths] = turn.cpuMsPerFrame;
            }
            for (const int tenths : kZoomTenths) {
                const double ratio = cpu[tenths] > 0 ? cpu[0] / cpu[tenths] : 0.0;
                ratios[sizeText + " " + zoomText(tenths)].push_back(ratio);
                std::printf("round %d %s ffmpeg / vistrelo %s CPU per frame %.2f\n", round + 1, sizeText.c_str(),
                            zoomText(tenths).c_str(), ratio);
            }
        }
    }

    const auto range = [](const std::vector<double>& values, const char* format) {
        char text[96];
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::snprintf(text, sizeof text, format, Median(values), *low, *high);
        return std::string(text);
    };
    std::printf("\nmedians (range) of %d rounds (vistrelo at zoom 1.0 places, at 1.5 crops and scales; ffmpeg copies)\n",
                kRounds);
    std::printf("| size | relay | frames/s | CPU ms/frame | latency ms |\n|---|---|---|---|---|\n");
    for (const Size size : kSizes) {
        const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::vector<std::string> relays = {"ffmpeg"};
        for (const int tenths : kZoomTenths) relays.push_back("vistrelo " + zoomText(tenths));
        for (const std::string& relay : relays) {
            std::vector<double> fps, cpuPerFrame, latency;
            for (const Turn& t : turns[sizeText + " " + relay]) {
                fps.push_back(t.fps);
                cpuPerFrame.push_back(t.cpuMsPerFrame);
                latency.push_back(t.latencyMs);
            }
            std::printf("| %s | %s | %s | %s | %s |\n", sizeText.c_str(), relay.c_str(),
                        range(fps, "%.1f (%.1f-%.1f)").c_str(), range(cpuPerFrame, "%.2f (%.2f-%.2f)").c_str(),
                        range(latency, "%.0f (%.0f-%.0f)").c_str());
        }
        for (const int tenths : kZoomTenths)
            std::printf("| %s | ffmpeg / vistrelo %s CPU per frame | %s | | |\n", sizeText.c_str(),
                        zoomText(tenths).c_str(), range(ratios[sizeText + " " + zoomText(tenths)], "%.2f (%.2f-%.2f)").c_str());
    }
    return 0;
}
