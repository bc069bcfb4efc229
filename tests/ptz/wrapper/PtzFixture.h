#pragma once
// A started command layer on a clock the test moves, with both timers set so
// far apart that only the test fires them, a recording mount client in
// g_swivelrig, and two windows of the test thread that hear WM_PTZ_CHANGED.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "store/SettingsStore.h"
#include "mount/MountClient.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/firewire/AvcProtocol.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "ptz/wrapper/FakeSwivelrig.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "support/TempDir.h"

namespace test {

inline constexpr std::uint32_t kTimerNever = 3'600'000;
inline constexpr std::uint32_t kStartTime = 100'000;
inline constexpr int kUsedHandle = 3;
inline const DeviceRecord kDvRecord{"Sim DV", "sim:dv", 0, DEVTYPE_PATH};
inline const DeviceRecord kWebcamRecord{"Sim Cam", "sim:cam", 1, DEVTYPE_PATH};

// Thread rule: the test thread; the layer's own threads reach the fixture only through the clock and posts.
// Lock rule: none; the clock is atomic and the posts are handled on the test thread.
class PtzFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_swivelrig = &mount;
        g_swivelrig_ready = 0;
        g_swivelrig_version.Set("");
        zoomWindow = platform::CreateWindow([this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
            zoomChanges.push_back({m, w});
            return platform::LRESULT{0};
        });
        choiceWindow = platform::CreateWindow([this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
            choices.push_back({m, w});
            return platform::LRESULT{0};
        });
    }

    void TearDown() override {
        if (ptz) {
            ptz->Stop();
            ptz.reset();
        }
        platform::DestroyWindow(zoomWindow);
        platform::DestroyWindow(choiceWindow);
        for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);
        g_swivelrig = nullptr;
        g_swivelrig_ready = 0;
        g_swivelrig_version.Set("");
    }

    PanTiltZoomWrapper::Environment TestEnvironment() {
        PanTiltZoomWrapper::Environment env;
        env.clock = [this] { return now.load(); };
        env.statusTimerMs = kTimerNever;
        env.zoomTimerMs = kTimerNever;
        return env;
    }

    // Stores `stored` as the user's zoom settings, then starts the layer;
    // the mount's call log starts empty after that.
    void StartWith(ZoomSettings stored = {1, 1, ZOOM_UNSET}) {
        SaveZoomSettings(stored);
        ptz = std::make_unique<PanTiltZoomWrapper>(TestEnvironment());
        ASSERT_TRUE(ptz->Start());
        ptz->SetZoomChangeWindow(zoomWindow, platform::WM_PTZ_CHANGED);
        ptz->SetMethodChoiceWindow(choiceWindow, platform::WM_PTZ_CHANGED);
        mount.TakeCalls();
    }

    platform::LRESULT Send(platform::UINT message, platform::WPARAM w, platform::LPARAM l = 0) {
        return platform::SendMessage(ptz->ControlWindow(), message, w, l);
    }
    void ZoomTick() { Send(platform::WM_TIMER, kZoomTimerId); }
    void StatusTick() { Send(platform::WM_TIMER, kStatusTimerId); }
    void MountNotify(int status, int handle) { Send(platform::WM_SWIVELRIG_NOTIFY, status, handle); }

    // The used mount reports "initialized" with this version.
    void MountReady(const std::string& version) {
        mount.SetUsedHandle(kUsedHandle);
        mount.SetDescription(kUsedHandle, "result=ok&handle=3&version=" + version + "&extended_name=Test Rig");
        MountNotify(kMountStatusInitialized, kUsedHandle);
        mount.TakeCalls();
    }

    // A simulated DV camcorder (and a webcam) in the device list, on the test's clock.
    std::shared_ptr<platform::firewire::CSimulatedCamcorder> AddCamcorder(bool zoomCapability = true) {
        using namespace platform::capture;
        SimulatedDevice dv;
        dv.friendlyName = kDvRecord.name;
        dv.devicePath = kDvRecord.path;
        dv.category = platform::CLSID_VideoInputDeviceCategory;
        dv.kind = DeviceKind::DvCamcorder;
        dv.camcorder.zoomCapability = zoomCapability;
        SimulatedCapability cap;
        cap.subtype = platform::MEDIASUBTYPE_RGB24;
        cap.minWidth = cap.maxWidth = 720;
        cap.minHeight = cap.maxHeight = 576;
        cap.minFrameInterval = cap.maxFrameInterval = platform::kUnitsPerSecond / 25;
        dv.capabilities.push_back(cap);
        SimulatedDevice cam = dv;
        cam.friendlyName = kWebcamRecord.name;
        cam.devicePath = kWebcamRecord.path;
        cam.kind = DeviceKind::Webcam;
        auto provider = std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{dv, cam});
        platform::DeviceProviders::Add(provider);
        auto camcorder = provider->Camcorder(kDvRecord.path);
        if (camcorder) camcorder->SetClock([this] { return now.load(); });
        return camcorder;
    }

    // The camera-subunit commands with this opcode that the camcorder received.
    static std::vector<platform::firewire::AvcBytes> CameraCommands(platform::firewire::CSimulatedCamcorder& c,
                                                                    std::uint8_t opcode) {
        std::vector<platform::firewire::AvcBytes> found;
        for (const auto& r : c.Commands())
            if (r.command.size() >= 3 && r.command[1] == platform::firewire::kSubunitCamera && r.command[2] == opcode)
                found.push_back(r.command);
        return found;
    }

    // One frame from a camera of the given size into a 320 x 240 output.
    void DrawFrame(int cameraWidth, int cameraHeight) {
        std::vector<std::uint8_t> in(static_cast<std::size_t>(cameraWidth) * cameraHeight * 3, 0x40);
        std::vector<std::uint8_t> out(320 * 240 * 3, 0);
        std::uint8_t* buffers[2] = {in.data(), out.data()};
        int widths[2] = {cameraWidth, 320}, heights[2] = {cameraHeight, 240};
        PanTiltZoomWrapper::DigitalZoomCallback(buffers, widths, heights, platform::FramePixels::Bgr24BottomUp,
                                                ptz.get());
    }

    float Zoom() const {
        float f = 0;
        ptz->GetDigitalZoom(f);
        return f;
    }
    std::string ZoomText() const {
        char text[kZoomTextSize];
        ptz->GetZoomText(text, sizeof text);
        return text;
    }
    // Handles what the control thread posted to this thread's windows.
    void DrainPosts() { platform::ThreadQueue::Current().ProcessPending(); }

    struct Posted {
        platform::UINT message;
        platform::WPARAM wParam;
    };

    FakeSwivelrig mount;
    std::atomic<std::uint32_t> now{kStartTime};
    std::unique_ptr<PanTiltZoomWrapper> ptz;
    platform::HWND zoomWindow = nullptr, choiceWindow = nullptr;
    std::vector<Posted> zoomChanges, choices;
};

}  // namespace test
