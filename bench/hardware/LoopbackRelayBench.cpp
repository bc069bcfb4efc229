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
#include "RigSupport.h"

namespace {

using namespace rig;

constexpr int kRounds = 3;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kLatencySamples = 9;
constexpr auto kFollowLimit = std::chrono::seconds(10);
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

// A reader of the loopback device with memory-mapped buffers, as webcam
// applications read it.
class LoopbackReader {
public:
    // Waits until the device streams frames of the wanted size.
    bool Open(Size size, Clock::time_point until) {
        while (Clock::now() < until) {
            if (TryOpen(size)) return true;
            // A failed try may leave the device open or some buffers mapped; they are released
            // here before the next one starts from nothing.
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
                // The device is open in non-blocking mode, so EAGAIN just means that no frame is
                // ready. poll then waits 100 ms at most, after which the loop looks at its
                // deadline again.
                if (errno != EAGAIN) return std::nullopt;
                pollfd wait{m_fd, POLLIN, 0};
                poll(&wait, 1, 100);
                continue;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(m_maps[buffer.index].first);
            // In YUYV a pixel takes two bytes and the even ones hold luma. At 640x480 with a
            // stride of 1280 the offset is 240 * 1280 + 640 = 307840, the luma of pixel 320 in row
            // 240.
            const std::size_t centre =
                (static_cast<std::size_t>(m_size.height / 2) * m_stride) + static_cast<std::size_t>(m_size.width / 2) * 2;
            const int luma = centre < buffer.bytesused ? bytes[centre] : -1;
            // The luma has to be read before this, as the driver may refill a queued buffer.
            // Without handing buffers back the reader would run out of them after a few frames.
            Xioctl(m_fd, VIDIOC_QBUF, &buffer);
            return luma;
        }
        return std::nullopt;
    }

private:
    // Follows the order V4L2 streaming asks for: check the format, request buffers, map and queue
    // them, then switch the stream on.
    bool TryOpen(Size size) {
        m_fd = open(kLoopback, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(m_fd, VIDIOC_G_FMT, &format) < 0) return false;
        // The format is read and not set, because the relay decides it; a mismatch means that the
        // relay has not set up its output yet. The offset in NextCentreLuma relies on YUYV.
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
        // The driver may grant a different number of buffers than was asked for, so the loop goes
        // by the count it wrote back.
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) return false;
            void* map = mmap(nullptr, buffer.length, PROT_READ, MAP_SHARED, m_fd, buffer.m.offset);
            if (map == MAP_FAILED) return false;
            // Recorded before the buffer is queued, so that Close unmaps it even if the queueing
            // fails.
            m_maps.emplace_back(map, buffer.length);
            if (Xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return Xioctl(m_fd, VIDIOC_STREAMON, &type) == 0;
    }
    // Can be called repeatedly, as after a failed try and again from the destructor: by then the
    // list is empty and the descriptor is -1.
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
    // Stays 0 when no control has the wanted name, which callers check for.
    std::uint32_t id = 0;
    // The driver's default, not the value in force at the time of the search; Measure sets the
    // pattern back to it.
    std::int32_t initial = 0;
    std::map<std::string, std::int32_t> entries;
};

Control FindControl(int fd, const std::string& name) {
    Control found;
    v4l2_queryctrl query{};
    // With this flag the driver answers with the next control after the given id and writes that
    // control's id back without the flag, so it is set again at the end of each pass. The walk
    // ends when the call fails after the last control.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        if (name == reinterpret_cast<const char*>(query.name)) {
            found.id = query.id;
            found.initial = query.default_value;
            // A control that is not a menu skips this loop. A menu may have gaps in its range; the
            // query fails there and no entry is added.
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
    // Output and capture have the same size, so the scaling work comes from the zoom: at 1.5 a
    // crop of about 427 x 320 is enlarged to 640 x 480.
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

// Opens a new connection for each request. Without a connection the reply is empty, which
// ZoomThroughTheWeb treats like a login that has not succeeded yet.
std::string HttpGet(const std::string& pathAndQuery) {
    test::LoopbackClient client(kWebPort);
    if (!client.connected()) return {};
    return client.Exchange("GET /" + pathAndQuery + " HTTP/1.1\r\nHost: rig\r\n\r\n");
}

// Zooms the program's picture through its web server, as a browser would.
bool ZoomThroughTheWeb(int tenths, Clock::time_point until) {
    while (Clock::now() < until) {
        // The login is repeated until a session id arrives, as the server may still be starting;
        // the zoom request after it is sent once.
        const std::string login = HttpGet("login?user=&password=" + remote::Md5Hex(kWebPassword));
        const std::size_t at = login.find("sessid=");
        if (at != std::string::npos) {
            const std::string reply =
                HttpGet("control?sessid=" + login.substr(at + 7, 16) + "&zoom_absolute=" + std::to_string(tenths));
            // The reply gives the zoom in hundredths, so 15 tenths are confirmed by
            // "zoom=digital:150". Any other answer makes the turn fail, and no figures are taken
            // from an unzoomed picture.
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

}  // namespace

int main(int argc, char** argv) {
    const std::string card = PrepareMachine(argc, "usage: bench_loopback_relay PATH-OF-VISTRELO");
    const std::string program = argv[1];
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

    const auto range = MedianRange;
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
