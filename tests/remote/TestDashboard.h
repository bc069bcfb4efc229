#pragma once
// A stand-in for the Dashboard window on a thread of its own: it records the
// private messages that reach it, answers them as the Dashboard does in
// outline (zoom messages refresh the published status, the image request
// writes a prepared picture into the server's buffer) and publishes itself as
// the web server's Dashboard window.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/Event.h"
#include "platform/message/Window.h"
#include "remote/RemoteLinks.h"
#include "remote/RemoteStatus.h"

namespace test {

struct DashMessage {
    platform::UINT message;
    platform::WPARAM first;
    platform::LPARAM second;
    bool operator==(const DashMessage&) const = default;
};

// Thread rule: the window runs on its own thread; the members are for the
// test thread. Lock rule: m_lock guards what both threads touch.
class TestDashboard {
public:
    explicit TestDashboard(remote::RemoteStatus status = DigitalZoomStatus()) : m_status(status) {
        remote::PublishRemoteStatus(m_status);
        m_thread = std::thread([this] {
            m_hwnd = platform::CreateWindow(
                [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) { return Proc(m, w, l); });
            m_ready.Set();
            platform::RunMessageLoop();
            platform::DestroyWindow(m_hwnd);
        });
        m_ready.Wait();
        remote::PublishDashboardWindow(m_hwnd);
    }
    ~TestDashboard() {
        remote::PublishDashboardWindow(nullptr);
        platform::PostMessage(m_hwnd, kQuit, 0, 0);
        m_thread.join();
    }
    TestDashboard(const TestDashboard&) = delete;
    TestDashboard& operator=(const TestDashboard&) = delete;

    // A camera with digital zoom at 1.0, no mount, snapshots possible.
    static remote::RemoteStatus DigitalZoomStatus() {
        remote::RemoteStatus status;
        status.zoom_kind = remote::kZoomKindDigital;
        status.zoom_percent = 100;
        status.snap = 1;
        return status;
    }

    // What the image request writes; empty makes it answer 0 (no image).
    void SetImage(std::vector<unsigned char> image) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_image = std::move(image);
    }

    // Blocks the image request until Release, so a test can hold the
    // Dashboard busy; Entered tells when a request is waiting there.
    void HoldImageRequests() { m_holdImage = true; }
    void Release() { m_release.Set(); }
    platform::Event& Entered() { return m_entered; }

    // Everything posted before this call has been handled when it returns.
    // One thread at a time.
    std::vector<DashMessage> Drain() {
        platform::PostMessage(m_hwnd, kFence, 0, 0);
        m_fenced.Wait();
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.clear();
    }

    platform::HWND hwnd() const { return m_hwnd; }

    // What WM_DASH_PRESET answers (a PresetResult as an integer).
    void SetPresetAnswer(int answer) { m_presetAnswer = answer; }

    // What WM_DASH_POSITION answers (pan low, tilt high, each signed 16 bits).
    void SetPositionAnswer(platform::LRESULT answer) { m_positionAnswer = answer; }

private:
    static constexpr platform::UINT kQuit = platform::WM_USER + 0x7F0;
    static constexpr platform::UINT kFence = platform::WM_USER + 0x7F1;

    platform::LRESULT Proc(platform::UINT message, platform::WPARAM first, platform::LPARAM second) {
        if (message == kQuit) {
            platform::PostQuitMessage(0);
            return 0;
        }
        if (message == kFence) {
            m_fenced.Set();
            return 0;
        }
        if (message == platform::WM_DASH_GETIMAGE) {
            if (m_holdImage) {
                m_entered.Set();
                m_release.Wait();
            }
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back({message, first, second});
        if (message == platform::WM_DASH_ZOOMTO) {
            m_status.zoom_percent = static_cast<int>(first) * 10;
            remote::PublishRemoteStatus(m_status);
        } else if (message == platform::WM_DASH_BUTTON && first == 4) {
            m_status.zoom_percent += second == 1 ? -10 : second == 2 ? 10 : 0;
            if (second == 3) m_status.zoom_percent = 100;
            remote::PublishRemoteStatus(m_status);
        } else if (message == platform::WM_DASH_GETIMAGE) {
            if (m_image.empty()) return 0;
            std::memcpy(reinterpret_cast<unsigned char*>(second), m_image.data(), m_image.size());
            return static_cast<platform::LRESULT>(m_image.size());
        } else if (message == platform::WM_DASH_PRESET) {
            return m_presetAnswer;
        } else if (message == platform::WM_DASH_POSITION) {
            return m_positionAnswer;
        }
        return 0;
    }

    std::mutex m_lock;  // guards m_messages, m_image, m_status
    std::vector<DashMessage> m_messages;
    std::vector<unsigned char> m_image;
    remote::RemoteStatus m_status;
    std::atomic<bool> m_holdImage{false};
    std::atomic<int> m_presetAnswer{0};
    std::atomic<platform::LRESULT> m_positionAnswer{0};
    platform::Event m_entered{platform::Event::ResetMode::Manual};
    platform::Event m_release{platform::Event::ResetMode::Manual};
    platform::Event m_ready{platform::Event::ResetMode::Manual};
    platform::Event m_fenced{platform::Event::ResetMode::Auto};  // a member: it must outlive its Set
    platform::HWND m_hwnd = nullptr;
    std::thread m_thread;
};

}  // namespace test
