// The web server with a stand-in Dashboard, for the browser tests.
//
// Prints "port N" once it listens (on a port the system picks; the tests
// reach it on 127.0.0.1),
// then one line per private message that reaches the Dashboard:
// "dash 0x50e 16 0". Reads commands from standard input:
//   status PANTILT ZOOMKIND ZOOMPERCENT FOCUS REC SNAP   publish a RemoteStatus
//   password TEXT                                         change the remote password
//   age MS                                                move the session clock on by MS
//   quit (or the end of input)                            stop the server and exit
// The session clock stands still but for "age", so a test can bring a
// session exactly to the end of its lifetime.
// The image request is answered as the Dashboard does it: a grabbed frame
// (bottom-up, blue-green-red) is copied, prepared and encoded at quality 80.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/RemoteSettings.h"
#include "platform/kernel/Event.h"
#include "platform/testing/ManualClock.h"
#include "platform/message/Window.h"
#include "remote/RemoteLinks.h"
#include "remote/RemoteStatus.h"
#include "remote/_session.h"
#include "remote/simple_http_server.h"
#include "snapshot/JpegFile.h"

namespace {

constexpr std::uint32_t kFrameWidth = 320;
constexpr std::uint32_t kFrameHeight = 240;
constexpr const char* kDefaultPassword = "secret";

std::mutex g_outputLock;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A recognisable frame: red on the left, blue on the right, bottom-up BGR.
std::vector<unsigned char> GrabbedFrame() {
    std::vector<unsigned char> frame(std::size_t(kFrameWidth) * kFrameHeight * 3);
    for (std::uint32_t y = 0; y < kFrameHeight; ++y) {
        for (std::uint32_t x = 0; x < kFrameWidth; ++x) {
            unsigned char* p = &frame[(std::size_t(y) * kFrameWidth + x) * 3];
            const bool left = x < kFrameWidth / 2;
            p[0] = left ? 20 : 230;                                      // blue
            p[1] = static_cast<unsigned char>(y * 255 / kFrameHeight);  // green
            p[2] = left ? 230 : 20;                                      // red
        }
    }
    return frame;
}

// Thread rule: the window lives on a thread of its own; SetStatus from any thread.
// Lock rule: m_lock guards m_status and the work buffer.
class StandInDashboard {
public:
    StandInDashboard() {
        remote::RemoteStatus status;
        status.zoom_kind = remote::kZoomKindDigital;
        status.zoom_percent = 100;
        status.snap = 1;
        m_status = status;
        remote::PublishRemoteStatus(status);
        m_thread = std::thread([this] {
            m_hwnd = platform::CreateWindow([this](platform::HWND, platform::UINT m, platform::WPARAM w,
                                                   platform::LPARAM l) { return Proc(m, w, l); });
            m_ready.Set();
            platform::RunMessageLoop();
            platform::DestroyWindow(m_hwnd);
        });
        m_ready.Wait();
        remote::PublishDashboardWindow(m_hwnd);
    }
    ~StandInDashboard() {
        remote::PublishDashboardWindow(nullptr);
        platform::PostMessage(m_hwnd, kQuit, 0, 0);
        m_thread.join();
    }

    void SetStatus(const remote::RemoteStatus& status) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_status = status;
        remote::PublishRemoteStatus(status);
    }

private:
    static constexpr platform::UINT kQuit = platform::WM_USER + 0x7F0;

    platform::LRESULT Proc(platform::UINT message, platform::WPARAM first, platform::LPARAM second) {
        if (message == kQuit) {
            platform::PostQuitMessage(0);
            return 0;
        }
        char line[96];
        std::snprintf(line, sizeof line, "dash 0x%x %lu %ld", message, static_cast<unsigned long>(first),
                      message == platform::WM_DASH_GETIMAGE ? 0L : static_cast<long>(second));
        platform::LRESULT result = 0;
        std::lock_guard<std::mutex> hold(m_lock);
        if (message == platform::WM_DASH_ZOOMTO) {
            m_status.zoom_percent = static_cast<int>(first) * 10;
            remote::PublishRemoteStatus(m_status);
        } else if (message == platform::WM_DASH_GETIMAGE) {
            std::memcpy(m_work.data(), m_frame.data(), m_frame.size());
            snapshot::FlipRows(m_work.data(), kFrameWidth * 3, kFrameHeight);
            snapshot::SwapRedBlue(m_work.data(), kFrameWidth, kFrameHeight);
            result = static_cast<platform::LRESULT>(snapshot::WriteJpeg(
                nullptr, reinterpret_cast<unsigned char*>(second), remote::kImageBufferSize, m_work.data(),
                kFrameWidth, kFrameHeight, 1, snapshot::kRemoteJpegQuality));
        }
        Say(line);
        return result;
    }

    std::mutex m_lock;
    remote::RemoteStatus m_status;
    const std::vector<unsigned char> m_frame = GrabbedFrame();
    std::vector<unsigned char> m_work = std::vector<unsigned char>(m_frame.size());
    platform::Event m_ready{platform::Event::ResetMode::Manual};
    platform::HWND m_hwnd = nullptr;
    std::thread m_thread;
};

void SetPassword(RemoteSettings& settings, const std::string& password) {
    std::memset(settings.password, 0, sizeof settings.password);
    std::strncpy(settings.password, password.c_str(), sizeof settings.password - 1);
}

}  // namespace

int main() {
    static RemoteSettings settings{};
    settings.server = 1;
    settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 1;
    SetPassword(settings, kDefaultPassword);
    remote::PublishRemoteSettings(&settings);
    // Sessions age only when the test says so; every wait of the server
    // here ends by the browser or the stand-in Dashboard, never by its time.
    static platform::testing::ManualClock clock;

    StandInDashboard dashboard;
    if (!remote::simple_http_server::StartHttpServer(0)) {
        Say("error the server did not start");
        return 1;
    }
    Say("port " + std::to_string(remote::simple_http_server::ListeningPort()));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit") {
            break;
        }
        if (command == "status") {
            remote::RemoteStatus status;
            words >> status.pantilt >> status.zoom_kind >> status.zoom_percent >> status.focus >> status.rec >>
                status.snap;
            dashboard.SetStatus(status);
            Say("ok status");
        } else if (command == "password") {
            std::string password;
            words >> password;
            remote::PublishRemoteSettings(nullptr);
            SetPassword(settings, password);
            remote::PublishRemoteSettings(&settings);
            Say("ok password");
        } else if (command == "age") {
            std::uint32_t ms = 0;
            words >> ms;
            clock.AdvanceMs(ms);
            Say("ok age");
        } else if (!command.empty()) {
            Say("error unknown command " + command);
        }
    }
    remote::simple_http_server::StopHttpServer();
    remote::PublishRemoteSettings(nullptr);
    return 0;
}
