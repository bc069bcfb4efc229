// vistrelo-feed: runs the capture graph from one camera into the installed
// virtual camera, without the tray program, and optionally serves the web
// client with a stand-in Dashboard.
//
// Exit codes: 0 stopped normally; 1 failed (the graph did not build or run);
// 2 bad arguments; 3 the virtual camera is not installed; 4 no such camera;
// 5 the web server could not listen on the port.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FeedDashboard.h"
#include "app/store/SettingsStore.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamSegment.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "remote/RemoteLinks.h"
#include "remote/simple_http_server.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/VirtualDriver.h"
#include "video/dshow.h"
#include "zoom/scale_image2.h"

using namespace platform::vcam;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotInstalled = 3;
constexpr int kExitNoDevice = 4;
constexpr int kExitPortUnavailable = 5;

constexpr long kMaxSeconds = 7 * 24 * 3600;
constexpr long kLowestPort = 1;
constexpr long kHighestPort = 65535;
constexpr std::uint32_t kStatusIntervalMs = 1000;

constexpr const char* kUsage =
    "usage: vistrelo-feed [--device NAME] [--seconds N] [--web PORT] [--password-file FILE]\n"
    "\n"
    "Feeds the picture of a camera (the named one, or the first that is not the\n"
    "virtual camera itself) into the installed virtual camera and prints one status\n"
    "line a second, until Ctrl-C, SIGTERM or N seconds. Simulated cameras come from\n"
    "the file named by VISTRELO_SIMULATION. --web serves the web client on PORT with\n"
    "the stored remote password; --password-file (its first line) is used only when none is stored.\n"
    "Exit codes: 0 stopped, 1 failed, 2 bad arguments, 3 virtual camera not installed,\n"
    "4 no such camera, 5 the port cannot be used.\n";

std::mutex g_outputLock;

// Lines come from the main thread and the Dashboard thread.
void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int Fail(int code, const std::string& text) {
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fprintf(stderr, "vistrelo-feed: %s\n", text.c_str());
    return code;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "vistrelo-feed: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

bool ParseNumber(const char* text, long lowest, long highest, long* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < lowest || parsed > highest) return false;
    *value = parsed;
    return true;
}

struct Options {
    std::string device;  // empty: the first camera that is not the virtual camera
    long seconds = 0;    // 0: until a signal
    long webPort = 0;    // 0: no web server
    std::string password;
};

int Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--device") {
            if (!value || !*value) return Usage("--device needs a camera's name");
            options->device = value;
        } else if (arg == "--seconds") {
            if (!ParseNumber(value, 1, kMaxSeconds, &options->seconds))
                return Usage("--seconds needs a number from 1 to " + std::to_string(kMaxSeconds));
        } else if (arg == "--web") {
            if (!ParseNumber(value, kLowestPort, kHighestPort, &options->webPort))
                return Usage("--web needs a port from 1 to 65535");
        } else if (arg == "--password-file") {
            // A file rather than the text itself: a command line is visible to
            // every local user through ps.
            if (!value || !*value) return Usage("--password-file needs a file's path");
            std::ifstream file(value);
            if (!file || !std::getline(file, options->password))
                return Usage(std::string("--password-file: cannot read ") + value);
            if (options->password.empty() || options->password.size() >= kRemotePasswordSize)
                return Usage("--password-file: the password needs 1 to " + std::to_string(kRemotePasswordSize - 1) +
                             " characters");
        } else {
            return Usage("unknown argument '" + arg + "'");
        }
        ++i;
    }
    return -1;
}

// What the frame callback needs on the streaming thread.
struct FrameContext {
    scale_image2 scaler;  // streaming thread only
    FeedView* view = nullptr;
    std::int32_t quality = 0;
};

// Draws the output picture from the camera picture at the current digital
// zoom and pan, as the command layer's callback does in the program.
int DrawOutput(std::uint8_t* buffers[2], int widths[2], int heights[2], void* context) {
    auto* c = static_cast<FrameContext*>(context);
    std::int32_t panX = c->view->panX, panY = c->view->panY, canPan = 0;
    std::uint8_t edges = 0;
    const std::int32_t w[2] = {widths[0], widths[1]}, h[2] = {heights[0], heights[1]};
    const float zoom = c->view->zoom;
    c->scaler.ScaleFrame(buffers, w, h, panX, panY, canPan, zoom, zoom, edges, c->quality);
    // The clamped offsets go back, so a pad held at an edge does not pile up offset.
    c->view->panX = panX;
    c->view->panY = panY;
    return 0;
}

std::string DeviceList(const std::vector<DeviceRecord>& devices) {
    std::string list;
    for (const DeviceRecord& d : devices) list += (list.empty() ? "'" : ", '") + d.name + "'";
    return list.empty() ? "none" : list;
}

// The filter connector's text goes to the debug trace between two banner
// lines; this keeps the lines in between for the user.
std::string ConnectorText(const std::string& trace) {
    std::string text;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        if (!line.empty() && line.find("--------") == std::string::npos) text += (text.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    return text.empty() ? "no reason given" : text;
}

// Waits up to `ms` for SIGINT or SIGTERM, which every thread blocks.
bool WaitForStopSignal(const sigset_t& stopSignals, std::uint32_t ms) {
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &limit);
        if (signal > 0) return true;
        if (errno != EINTR) return false;  // EAGAIN: the time is up
    }
}

int Run(const Options& options) {
    std::int32_t width = kDefaultOutputWidth, height = kDefaultOutputHeight, scale = 0, quality = 0;
    LoadSplitterSettings(width, height, scale, quality);
    OutputWidth = width;
    OutputHeight = height;

    // The graph must feed the real virtual camera, which must be listed among the inputs.
    UseVirtualDriverLink();
    InstallVcamDeviceProvider();

    InstalledCamera installed;
    if (!FindVirtualCamera(&installed))
        return Fail(kExitNotInstalled, "the virtual camera is not installed for this user; run vistrelo-vcam install");
    std::vector<DeviceRecord> devices;
    if (!EnumerateDevices(CATEGORY_VIDEO_INPUT, devices)) return Fail(kExitFailed, "cannot list the video inputs");
    const DeviceRecord* virtualCamera = nullptr;
    const DeviceRecord* camera = nullptr;
    for (const DeviceRecord& d : devices) {
        if (d.name == kVirtualCameraFriendlyName) {
            if (!virtualCamera) virtualCamera = &d;
        } else if (!camera && (options.device.empty() || d.name == options.device)) {
            camera = &d;
        }
    }
    if (!virtualCamera)
        return Fail(kExitNotInstalled, "the virtual camera is not listed among the video inputs; run vistrelo-vcam install");
    if (!camera) {
        if (options.device.empty())
            return Fail(kExitNoDevice, "no camera found (video inputs: " + DeviceList(devices) +
                                           "); for a simulated one, set VISTRELO_SIMULATION to a simulation file");
        return Fail(kExitNoDevice, "no video input device named '" + options.device + "' (video inputs: " +
                                       DeviceList(devices) + ")");
    }

    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(installed.segmentName, &segment); error != VcamError::None)
        return Fail(kExitFailed, std::string("cannot open the virtual camera: ") + VcamErrorText(error));

    FeedView view;
    FrameContext frameContext;
    frameContext.view = &view;
    frameContext.quality = quality;

    dshow graph;
    if (!graph.CreateGraph(*virtualCamera, true))
        return Fail(kExitFailed, "cannot create the capture graph with the virtual camera (is another feed running?)");
    if (!graph.SetCaptureDevice(*camera)) return Fail(kExitFailed, "cannot open the camera '" + camera->name + "'");
    std::string trace;
    platform::SetDebugTraceSink([&trace](const std::string& text) { trace += text; });
    const bool built = graph.BuildGraph(true);
    platform::SetDebugTraceSink(nullptr);
    if (!built) return Fail(kExitFailed, "cannot build the capture graph for '" + camera->name + "': " + ConnectorText(trace));
    graph.SetZoomCallback(DrawOutput, &frameContext);
    if (!graph.SetState(GRAPH_RUNNING)) {
        graph.SetZoomCallback(nullptr, nullptr);
        return Fail(kExitFailed, "the capture graph for '" + camera->name + "' does not run");
    }
    Say("feeding '" + camera->name + "' into the virtual camera '" + virtualCamera->name + "' at " +
        std::to_string(OutputWidth) + "x" + std::to_string(OutputHeight));

    // The record is published for the server's lifetime, so it lives as long as this function.
    static RemoteSettings remoteSettings{};
    std::unique_ptr<FeedDashboard> dashboard;
    int result = kExitOk;
    if (options.webPort != 0) {
        LoadRemoteSettings(remoteSettings);
        if (remoteSettings.password[0] == '\0' && !options.password.empty())
            std::strncpy(remoteSettings.password, options.password.c_str(), sizeof remoteSettings.password - 1);
        if (remoteSettings.password[0] == '\0')
            Say("no web password is stored, so no login succeeds; give --password-file for a demo");
        remote::PublishRemoteSettings(&remoteSettings);
        dashboard = std::make_unique<FeedDashboard>(graph, view, Say);
        if (!remote::simple_http_server::StartHttpServer(static_cast<std::uint16_t>(options.webPort))) {
            result = Fail(kExitPortUnavailable,
                          "the web server cannot listen on port " + std::to_string(options.webPort) +
                              " (is it in use?)");
        } else {
            Say("web server on http://127.0.0.1:" + std::to_string(remote::simple_http_server::ListeningPort()) +
                "/ (it listens on every interface, as the program's server does)");
        }
    }

    if (result == kExitOk) {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(options.seconds);
        for (;;) {
            if (WaitForStopSignal(stopSignals, kStatusIntervalMs)) {
                Say("stopping");
                break;
            }
            const VcamStatus status = segment->ReadStatus();
            Say("frames written " + std::to_string(status.framesWritten) + ", readers " +
                std::to_string(status.readers) + ", size " + std::to_string(status.width) + "x" +
                std::to_string(status.height));
            if (options.seconds != 0 && std::chrono::steady_clock::now() >= deadline) break;
        }
    }

    // The server goes first, so no request reaches a Dashboard or a graph that is going.
    remote::simple_http_server::StopHttpServer();
    dashboard.reset();
    remote::PublishRemoteSettings(nullptr);
    std::memset(remoteSettings.password, 0, sizeof remoteSettings.password);
    graph.SetState(GRAPH_STOPPED);
    graph.SetZoomCallback(nullptr, nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int parsed = Parse(argc, argv, &options); parsed >= 0) return parsed;
    // Blocked before any thread starts, so every thread inherits the mask and
    // the main loop alone takes the stop signals, with sigtimedwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A browser that drops its connection shows up as EPIPE, not as a fatal signal.
    signal(SIGPIPE, SIG_IGN);
    return Run(options);
}
