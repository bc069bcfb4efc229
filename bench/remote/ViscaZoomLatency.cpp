// How long a PTZ controller's zoom takes to show: from the VISCA datagram
// leaving the controller's socket to the first virtual-camera frame whose
// picture has changed, with the digital method. The path is the program's
// own: the VISCA listener, a Dashboard window on a thread of its own that
// carries the messages to the command layer as the Dashboard does, the
// command layer's digital zoom applied by its frame callback in the running
// capture graph (PushedGraph.h), which frames arrive at 30 a second, and a
// reader of the virtual camera's ring as a webcam application would be.
// Each command waits a random part of a frame interval after the picture
// settled, so the commands fall on every phase of the frame clock.
//
// Usage: bench_visca_zoom [--trials=N]
// Prints, for zoom direct and for a held zoom tele, the median and the range
// in milliseconds and as multiples of the frame interval (the goal: below 2).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../video/PrivateFolders.h"
#include "../video/PushedGraph.h"
#include "platform/kernel/Event.h"
#include "platform/message/Window.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "remote/visca/ViscaMessage.h"
#include "remote/visca/ViscaServer.h"

using namespace platform;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kCameraWidth = 640, kCameraHeight = 480;
constexpr int kOutputWidth = 640, kOutputHeight = 480;
constexpr auto kFrameInterval = std::chrono::microseconds(33'333);
constexpr int kFrameWaitMs = 2000;  // a frame comes every 33 ms; this only catches a stalled graph
constexpr int kReplyWaitMs = 2000;

// The Dashboard's handling of the messages a VISCA zoom sends (CZoomPanel's
// OnButton and WM_DASH_ZOOMTO), on a window thread of its own.
class BenchDashboard {
public:
    explicit BenchDashboard(PanTiltZoomWrapper& ptz) : m_ptz(ptz) {
        m_thread = std::thread([this] {
            m_hwnd = CreateWindow([this](HWND, UINT m, WPARAM w, LPARAM l) { return Proc(m, w, l); });
            m_ready.Set();
            RunMessageLoop();
            DestroyWindow(m_hwnd);
        });
        m_ready.Wait();
        remote::PublishDashboardWindow(m_hwnd);
    }
    ~BenchDashboard() {
        remote::PublishDashboardWindow(nullptr);
        PostMessage(m_hwnd, kQuit, 0, 0);
        m_thread.join();
    }

private:
    static constexpr UINT kQuit = WM_USER + 0x7F0;

    LRESULT Proc(UINT message, WPARAM first, LPARAM second) {
        if (message == kQuit) {
            PostQuitMessage(0);
        } else if (message == WM_DASH_BUTTON && first == remote::kButtonPressed) {
            m_ptz.ZoomStart(second == remote::kZoomInButton ? +1 : -1);
        } else if (message == WM_DASH_BUTTON && first == remote::kButtonReleased) {
            m_ptz.ZoomStop();
        } else if (message == WM_DASH_ZOOMTO) {
            m_ptz.SetDigitalZoom(static_cast<float>(first) / 10.0f);
        }
        return 0;
    }

    PanTiltZoomWrapper& m_ptz;
    HWND m_hwnd = nullptr;
    Event m_ready{Event::ResetMode::Manual};
    std::thread m_thread;
};

// A controller: a connected UDP socket.
class Controller {
public:
    explicit Controller(std::uint16_t port) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) m_fd = -1;
    }
    ~Controller() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool Send(std::uint32_t sequence, std::vector<std::uint8_t> payload) {
        std::vector<std::uint8_t> d{0x01, 0x00, 0x00, static_cast<std::uint8_t>(payload.size()),
                                    static_cast<std::uint8_t>(sequence >> 24), static_cast<std::uint8_t>(sequence >> 16),
                                    static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
        d.insert(d.end(), payload.begin(), payload.end());
        return send(m_fd, d.data(), d.size(), 0) == static_cast<ssize_t>(d.size());
    }
    // Reads the acknowledge and the completion, so none piles up.
    bool Replies() {
        for (int i = 0; i < 2; ++i) {
            pollfd wait{m_fd, POLLIN, 0};
            std::uint8_t buffer[64];
            if (poll(&wait, 1, kReplyWaitMs) != 1 || recv(m_fd, buffer, sizeof buffer, 0) <= 0) return false;
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Frames pushed at 30 a second until stopped.
class FrameClock {
public:
    explicit FrameClock(PushedGraph& graph) {
        m_thread = std::thread([this, &graph] {
            auto next = Steady::now();
            while (!m_stop) {
                graph.Push();
                next += kFrameInterval;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~FrameClock() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Watch {
    vcam::VcamReader& reader;
    std::vector<std::uint8_t> pixels;
    vcam::FrameInfo info;

    bool Next() { return reader.ReadNext(info.sequence, kFrameWaitMs, &pixels, &info) == vcam::VcamError::None; }
    // Waits until two frames in a row are the same picture.
    bool Settle() {
        std::vector<std::uint8_t> before;
        for (int i = 0; i < 100; ++i) {
            before = pixels;
            if (!Next()) return false;
            if (pixels == before) return true;
        }
        return false;
    }
    // Milliseconds until a frame differs from the one now held.
    double UntilChanged(Steady::time_point sent) {
        const std::vector<std::uint8_t> before = pixels;
        while (Next()) {
            if (pixels != before) return std::chrono::duration<double, std::milli>(Steady::now() - sent).count();
        }
        return -1.0;
    }
};

void Report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double interval = std::chrono::duration<double, std::milli>(kFrameInterval).count();
    const double median = ms[ms.size() / 2];
    std::printf("%-16s trials=%zu median_ms=%.2f min_ms=%.2f max_ms=%.2f median_frames=%.2f max_frames=%.2f\n", name,
                ms.size(), median, ms.front(), ms.back(), median / interval, ms.back() / interval);
}

int Run(int trials) {
    const BenchCamera camera{"visca", kCameraWidth, kCameraHeight, MEDIASUBTYPE_RGB24};
    if (!InstallBenchCameras({camera})) {
        std::fprintf(stderr, "bench_visca_zoom: the virtual camera could not be installed\n");
        return 1;
    }
    vcam::InstalledCamera installed;
    vcam::FindVirtualCamera(&installed);
    std::unique_ptr<vcam::VcamReader> reader;
    if (vcam::VcamReader::Attach(installed.segmentName, &reader) != vcam::VcamError::None) {
        std::fprintf(stderr, "bench_visca_zoom: no reader slot\n");
        return 1;
    }

    RemoteSettings settings{};
    settings.pan_tilt = settings.zoom = 1;
    remote::PublishRemoteSettings(&settings);
    PanTiltZoomWrapper ptz;
    ptz.SetDigitalZoomStep(5);
    if (!ptz.Start()) {
        std::fprintf(stderr, "bench_visca_zoom: the command layer did not start\n");
        return 1;
    }
    PushedGraph graph;
    const std::string failed =
        graph.Start(camera, kOutputWidth, kOutputHeight, &PanTiltZoomWrapper::DigitalZoomCallback, &ptz);
    if (!failed.empty()) {
        std::fprintf(stderr, "bench_visca_zoom: %s\n", failed.c_str());
        return 1;
    }
    int result = 0;
    {
        BenchDashboard dashboard(ptz);
        visca::ViscaServer server;
        std::string why;
        if (!server.Start(visca::kLoopbackAddress, 0, &why)) {
            std::fprintf(stderr, "bench_visca_zoom: %s\n", why.c_str());
            return 1;
        }
        Controller controller(server.Port());
        FrameClock clock(graph);
        Watch watch{*reader, {}, {}};
        std::mt19937 random(52381);
        std::uniform_int_distribution<int> phase(0, static_cast<int>(kFrameInterval.count()));
        std::vector<double> direct, tele;
        std::uint32_t sequence = 0;
        const std::vector<std::uint8_t> kWide{0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF};
        const std::vector<std::uint8_t> kTwice{0x81, 0x01, 0x04, 0x47, 0x02, 0x00, 0x00, 0x00, 0xFF};
        const std::vector<std::uint8_t> kTele{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
        const std::vector<std::uint8_t> kStop{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
        if (!controller.ok() || !watch.Next()) result = 1;
        // The first trials of each kind warm the scaler's tables for both factors.
        for (int i = 0; i < trials + 4 && result == 0; ++i) {
            const bool timed = i >= 4;
            // Zoom direct, alternating between 1.0 and 2.0.
            if (!watch.Settle()) result = 1;
            std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
            auto sent = Steady::now();
            controller.Send(++sequence, i % 2 ? kWide : kTwice);
            double ms = watch.UntilChanged(sent);
            if (!controller.Replies() || ms < 0) result = 1;
            if (timed) direct.push_back(ms);
            // A held tele from the wide end, then its stop and back to the wide end.
            controller.Send(++sequence, kWide);
            controller.Replies();
            if (!watch.Settle()) result = 1;
            std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
            sent = Steady::now();
            controller.Send(++sequence, kTele);
            ms = watch.UntilChanged(sent);
            controller.Send(++sequence, kStop);
            if (!controller.Replies() || !controller.Replies() || ms < 0) result = 1;
            if (timed) tele.push_back(ms);
        }
        if (result != 0) {
            std::fprintf(stderr, "bench_visca_zoom: a reply or a frame did not come\n");
        } else {
            Report("zoom_direct", direct);
            Report("zoom_tele_held", tele);
        }
    }
    graph.Stop();
    ptz.Stop();
    remote::PublishRemoteSettings(nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int trials = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--trials=", 9) == 0) trials = std::atoi(argv[i] + 9);
        else return 2;
    }
    if (trials < 1) return 2;
    return RunInPrivateFolders("vistrelo-bench-visca", [&] { return Run(trials); });
}
