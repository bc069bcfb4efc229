// The web server as the benchmark script drives it: listens on the given
// loopback-reachable port with every permission on, logs itself in once, and
// stands in for the Dashboard on its main thread, answering the image request
// with a 640 x 480 JPEG (encoded afresh for every request, as the Dashboard
// does, or once at start with "cached"). Prints one line the script reads:
//   port=<p> sessid=<id> status_body=<bytes> image_body=<bytes>
// and runs until SIGINT or SIGTERM.
//
// Usage: bench_remote_server PORT PASSWORD [fresh|cached]
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "store/RemoteSettings.h"
#include "platform/message/Window.h"
#include "remote/RemoteLinks.h"
#include "remote/RemoteStatus.h"
#include "remote/SessionTable.h"
#include "remote/simple_http_server.h"
#include "snapshot/JpegFile.h"

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr platform::UINT kQuit = platform::WM_USER + 0x7F0;

class Sink final : public remote::ISocket {
public:
    long Send(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return static_cast<long>(size);
    }
    std::string bytes;
};

// A frame as the grab delivers it: rows bottom-up, blue-green-red, with a
// little texture so the JPEG has a camera-like size.
std::vector<unsigned char> MakeFrame() {
    std::vector<unsigned char> frame(kWidth * kHeight * 3);
    std::uint32_t noise = 2463534242u;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            unsigned char* pixel = &frame[(y * kWidth + x) * 3];
            pixel[0] = static_cast<unsigned char>((x * 255 / kWidth) ^ (noise & 0x0F));
            pixel[1] = static_cast<unsigned char>((y * 255 / kHeight) + (noise >> 28));
            pixel[2] = static_cast<unsigned char>(((x / 40 + y / 40) % 2) ? 200 : 60);
        }
    }
    return frame;
}

struct Dashboard {
    std::vector<unsigned char> frame = MakeFrame();
    std::vector<unsigned char> work = frame;
    std::vector<unsigned char> cached;
    bool fresh = true;

    // What the Dashboard does for an image request: copy, flip, swap, encode.
    std::size_t Encode(unsigned char* out) {
        work = frame;
        snapshot::FlipRows(work.data(), kWidth * 3, kHeight);
        snapshot::SwapRedBlue(work.data(), kWidth, kHeight);
        return snapshot::WriteJpeg(nullptr, out, remote::kImageBufferSize, work.data(), kWidth, kHeight, 1,
                                   snapshot::kRemoteJpegQuality);
    }

    platform::LRESULT Proc(platform::UINT message, platform::WPARAM, platform::LPARAM second) {
        if (message == kQuit) {
            platform::PostQuitMessage(0);
            return 0;
        }
        if (message != platform::WM_DASH_GETIMAGE) return 0;
        unsigned char* out = reinterpret_cast<unsigned char*>(second);
        if (fresh) return static_cast<platform::LRESULT>(Encode(out));
        std::memcpy(out, cached.data(), cached.size());
        return static_cast<platform::LRESULT>(cached.size());
    }
};

std::size_t BodySize(const std::string& reply) {
    const std::size_t blank = reply.find("\r\n\r\n");
    return blank == std::string::npos ? 0 : reply.size() - blank - 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT PASSWORD [fresh|cached]\n", argv[0]);
        return 2;
    }
    // Signals are taken by one thread with sigwait, so the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    Dashboard dashboard;
    dashboard.fresh = !(argc > 3 && std::strcmp(argv[3], "cached") == 0);
    dashboard.cached.resize(remote::kImageBufferSize);
    dashboard.cached.resize(dashboard.Encode(dashboard.cached.data()));
    if (dashboard.cached.empty()) {
        std::fprintf(stderr, "the test picture could not be encoded\n");
        return 1;
    }

    RemoteSettings settings{};
    settings.port = port;
    settings.server = settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 1;
    std::strncpy(settings.password, argv[2], sizeof settings.password - 1);
    remote::PublishRemoteSettings(&settings);
    remote::RemoteStatus status;
    status.zoom_kind = remote::kZoomKindDigital;
    status.snap = 1;
    remote::PublishRemoteStatus(status);

    const platform::HWND window = platform::CreateWindow(
        [&](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) { return dashboard.Proc(m, w, l); });
    remote::PublishDashboardWindow(window);

    if (!remote::simple_http_server::StartHttpServer(port)) {
        std::fprintf(stderr, "the server could not listen on port %u\n", port);
        return 1;
    }
    Sink login;
    remote::simple_http_server::HandleRequest(
        login, "127.0.0.1", "GET /login?user=&password=" + remote::Md5Hex(settings.password) + " HTTP/1.1\r\n\r\n", "");
    const std::size_t at = login.bytes.find("sessid=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "the benchmark could not log in\n");
        return 1;
    }
    const std::string id(login.bytes.c_str() + at + 7);
    Sink statusReply;
    remote::simple_http_server::HandleRequest(statusReply, "127.0.0.1",
                                              "GET /control?sessid=" + id + " HTTP/1.1\r\n\r\n", "");

    std::thread signalWaiter([&] {
        int taken = 0;
        sigwait(&stopSignals, &taken);
        platform::PostMessage(window, kQuit, 0, 0);
    });
    std::printf("port=%u sessid=%s status_body=%zu image_body=%zu\n", remote::simple_http_server::ListeningPort(),
                id.c_str(), BodySize(statusReply.bytes), dashboard.cached.size());
    std::fflush(stdout);

    platform::RunMessageLoop();
    // Destroying the window first answers a request that still waits on it with "no image".
    remote::PublishDashboardWindow(nullptr);
    platform::DestroyWindow(window);
    remote::simple_http_server::StopHttpServer();
    signalWaiter.join();
    return 0;
}
