// A running capture graph from a simulated camera whose output follows the
// command layer: zoom, pan and tilt, checked on the test pattern's pixels
// (red grows to the right, green upward, a magenta arrow above the centre
// points up). A moving cyan bar may cover a sample, so samples it covers
// are skipped and enough others must match.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mount/MountClient.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/wrapper/FakeSwivelrig.h"
#include "support/TempDir.h"
#include "video/CaptureGlobals.h"
#include "video/IVirtualCameraDriver.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::capture;

namespace {

constexpr int kCameraWidth = 640, kCameraHeight = 480;
constexpr int kOutputWidth = 320, kOutputHeight = 240;
constexpr int kLevelTolerance = 3;
constexpr int kWaitMs = 10000;
constexpr REFERENCE_TIME kFastInterval = kUnitsPerSecond / 100;
const DeviceRecord kCameraRecord{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};
const DeviceRecord kDvRecord{"Sim DV", "sim:dv", 1, DEVTYPE_PATH};
const DeviceRecord kPtzRecord{"Sim PTZ", "sim:ptz", 2, DEVTYPE_PATH};
const DeviceRecord kUnusedVirtual{"null", "null", -1, -1};

struct Pixel {
    int blue, green, red;
};

// The test pattern's own colour at a camera pixel (away from its marks).
Pixel PatternAt(int x, int row) {
    return {64, row * 255 / (kCameraHeight - 1), x * 255 / (kCameraWidth - 1)};
}

bool IsBar(const Pixel& p) { return p.blue == 255 && p.green == 255 && p.red == 0; }

// Away from the pattern's marks: the border, the frame counter, the centre
// cross and square, and the arrow.
bool IsPlain(int x, int row) {
    constexpr int kMargin = 4;
    if (x < 2 + kMargin || x >= kCameraWidth - 2 - kMargin || row < 16 || row >= kCameraHeight - 2 - kMargin)
        return false;
    if (std::abs(x - kCameraWidth / 2) <= 12 || std::abs(row - kCameraHeight / 2) <= 12) return false;
    return !(x >= 270 && x <= 370 && row >= 276 && row <= 364);
}

// Thread rule: the test thread builds and drives; the camera's streaming thread draws through the layer.
// Lock rule: none; grabbed frames are copies.
class PtzGraph : public ::testing::Test {
protected:
    void SetUp() override {
        g_swivelrig = &mount;
        g_swivelrig_ready = 0;
        SimulatedCapability cap;
        cap.subtype = MEDIASUBTYPE_RGB24;
        cap.minWidth = cap.maxWidth = kCameraWidth;
        cap.minHeight = cap.maxHeight = kCameraHeight;
        cap.minFrameInterval = cap.maxFrameInterval = kFastInterval;
        SimulatedDevice cam;
        cam.friendlyName = kCameraRecord.name;
        cam.devicePath = kCameraRecord.path;
        cam.category = CLSID_VideoInputDeviceCategory;
        cam.capabilities.push_back(cap);
        SimulatedDevice dv = cam;
        dv.friendlyName = kDvRecord.name;
        dv.devicePath = kDvRecord.path;
        dv.kind = DeviceKind::DvCamcorder;
        SimulatedDevice moving = cam;
        moving.friendlyName = kPtzRecord.name;
        moving.devicePath = kPtzRecord.path;
        SimulatedMotionOptions motion;
        motion.pan = SimulatedMotionAxis{-36000, 36000, 3600, 0};
        motion.zoom = SimulatedMotionAxis{100, 500, 1, 100};
        motion.magnification = 5.0;
        moving.motion = motion;
        auto provider = std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{cam, dv, moving});
        DeviceProviders::Add(provider);
        camcorder = provider->Camcorder(kDvRecord.path);
        ASSERT_TRUE(camcorder);
        camcorder->SetClock([this] { return now.load(); });
        ASSERT_TRUE(ptz.Start());
    }

    // Builds and runs the graph from `camera`, the layer drawing every frame.
    void Run(const DeviceRecord& camera) {
        ASSERT_TRUE(graph.CreateGraph(kUnusedVirtual, false));
        ASSERT_TRUE(graph.SetCaptureDevice(camera));
        ASSERT_TRUE(graph.BuildGraph(true));
        graph.SetZoomCallback(&PanTiltZoomWrapper::DigitalZoomCallback, &ptz);
        ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    }

    static PanTiltZoomWrapper::Environment TestClock(std::atomic<std::uint32_t>* now) {
        PanTiltZoomWrapper::Environment env;
        env.clock = [now] { return now->load(); };
        // Only the requests move the zoom here; the timers stay out of the way.
        env.statusTimerMs = env.zoomTimerMs = 3'600'000;
        return env;
    }

    void TearDown() override {
        graph.SetState(GRAPH_STOPPED);
        graph.SetZoomCallback(nullptr, nullptr);
        ptz.Stop();
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
        g_swivelrig = nullptr;
        g_swivelrig_ready = 0;
    }

    // A fresh output frame.
    bool Grab() {
        int w = 0, h = 0;
        const std::uint8_t* frame = graph.GrabCurrentFrame(0, &w, &h);
        if (!frame || w != kOutputWidth || h != kOutputHeight) return false;
        output.assign(frame, frame + static_cast<std::size_t>(w) * h * 3);
        return true;
    }

    Pixel OutputAt(int x, int row) const {
        const std::uint8_t* p = output.data() + (static_cast<std::size_t>(row) * kOutputWidth + x) * 3;
        return {p[0], p[1], p[2]};
    }

    // Whether the output shows camera pixel (sx, srow) at each (x, row) of
    // `samples`, given the mapping; at least three samples must be free of the bar.
    template <typename Map>
    bool Shows(Map map, const std::vector<std::pair<int, int>>& samples) const {
        int matched = 0;
        for (const auto& [x, row] : samples) {
            const Pixel got = OutputAt(x, row);
            if (IsBar(got)) continue;
            const auto [sx, srow] = map(x, row);
            if (!IsPlain(sx, srow)) continue;
            const Pixel want = PatternAt(sx, srow);
            if (std::abs(got.red - want.red) > kLevelTolerance || std::abs(got.green - want.green) > kLevelTolerance ||
                got.blue != want.blue)
                return false;
            ++matched;
        }
        return matched >= 3;
    }

    // Waits for a frame drawn with what the layer was last told.
    template <typename Map>
    bool WaitForView(Map map) {
        const std::vector<std::pair<int, int>> samples{{20, 30},   {60, 30},   {100, 30},  {140, 60}, {250, 200},
                                                       {290, 200}, {40, 210},  {200, 100}, {30, 120}, {300, 20},
                                                       {120, 180}, {220, 40}};
        return test::WaitUntil([&] { return Grab() && Shows(map, samples); }, kWaitMs);
    }

    // How many of three arrow columns at this output row are magenta.
    int ArrowHits(int row, const std::vector<int>& columns) const {
        int hits = 0;
        for (int x : columns) {
            const Pixel p = OutputAt(x, row);
            if (p.blue == 255 && p.green == 0 && p.red == 255) ++hits;
        }
        return hits;
    }

    test::FakeSwivelrig mount;
    std::atomic<std::uint32_t> now{100'000};
    std::shared_ptr<firewire::CSimulatedCamcorder> camcorder;
    PanTiltZoomWrapper ptz{TestClock(&now)};
    dshow graph;
    std::vector<std::uint8_t> output;
};

TEST_F(PtzGraph, AtZoomOneTheOutputIsTheCentreAndPansWithinTheCamera) {
    Run(kCameraRecord);
    // Unscaled: output (x, row) shows camera (x + 160 + pan x, row + 120 + pan y).
    ASSERT_TRUE(WaitForView([](int x, int row) { return std::pair{x + 160, row + 120}; }));
    EXPECT_TRUE(ptz.CanPanDigitally());
    EXPECT_GE(ArrowHits(170, {150, 160, 170}), 2) << "the arrow is above the centre: up stays up";
    EXPECT_EQ(ArrowHits(70, {150, 160, 170}), 0);

    ptz.PanRight(100);
    ptz.TiltUp(50);
    ASSERT_TRUE(WaitForView([](int x, int row) { return std::pair{x + 260, row + 170}; }));
    EXPECT_EQ(ptz.EdgeFlags(), 0);

    ptz.PanLeft(1000);
    ptz.TiltDown(1000);
    ASSERT_TRUE(WaitForView([](int x, int row) { return std::pair{x, row}; })) << "clamped at the left and bottom";
    EXPECT_EQ(ptz.PanX(), -160);
    EXPECT_EQ(ptz.PanY(), -120);
    EXPECT_EQ(ptz.EdgeFlags(), 0x08 | 0x02);
}

TEST_F(PtzGraph, ZoomTwoEnlargesTheCentreAndTheMountTakesOverAtTheEdge) {
    Run(kCameraRecord);
    ptz.SetDigitalZoom(2.0f);
    // Crop first: 164 x 120 camera pixels from (238, 180), scaled by the nearest pixel.
    const auto zoomed = [](int dx, int dy) {
        return [dx, dy](int x, int row) { return std::pair{238 + dx + x * 164 / 320, 180 + dy + row * 120 / 240}; };
    };
    ASSERT_TRUE(WaitForView(zoomed(0, 0)));
    EXPECT_GE(ArrowHits(220, {150, 160, 170}), 2) << "the arrow, twice as far above the centre";

    ptz.PanRight(60);
    ptz.TiltUp(40);
    ASSERT_TRUE(WaitForView(zoomed(60, 40)));

    ptz.PanRight(1000);
    ASSERT_TRUE(WaitForView(zoomed(238, 40)));
    EXPECT_EQ(ptz.EdgeFlags(), 0x04);
    g_swivelrig_ready = 1;
    mount.TakeCalls();
    ptz.PanRight(5);
    EXPECT_EQ(mount.TakeCalls(), (std::vector<std::string>{"MoveBy(-2,0)"})) << "the mount moves on at the edge";
    EXPECT_EQ(ptz.PanX(), 238);
    ptz.TiltUp(5);
    EXPECT_EQ(ptz.PanY(), 45) << "the other axis still has room";
    EXPECT_TRUE(mount.TakeCalls().empty());
}

// Where the simulated camcorder takes a camera pixel from at magnification m.
int Magnified(int i, int size, double m) { return static_cast<int>((i + 0.5 - size / 2.0) / m + size / 2.0); }

TEST_F(PtzGraph, TheCamcorderZoomsOpticallyAndTheFrameIsOnlyFitted) {
    ptz.SetZoomDevice(kDvRecord);
    ASSERT_TRUE(ptz.IsFireWireZoomActive());
    Run(kDvRecord);
    ptz.SetDigitalZoom(2.0f);
    ptz.ZoomStart(1);
    now = now + 1000;
    ptz.ZoomStop();  // past the least time of one optical step: the stop goes out at once
    EXPECT_EQ(camcorder->ZoomDirection(), 0);
    const double m = camcorder->Magnification();
    ASSERT_GT(m, 1.5);
    EXPECT_TRUE(WaitForView([m](int x, int row) {
        return std::pair{Magnified(x + 160, kCameraWidth, m), Magnified(row + 120, kCameraHeight, m)};
    })) << "the camcorder's picture, not zoomed digitally";
    float factor = 0;
    ptz.GetDigitalZoom(factor);
    EXPECT_EQ(factor, 1.0f);

    // Fitted: the whole camera height fills the output (scaled to 324 x 240,
    // two columns cut at each side).
    ptz.SetFitHeight(true);
    const float rx = static_cast<float>(static_cast<double>(kCameraWidth) / 324);
    EXPECT_TRUE(WaitForView([m, rx](int x, int row) {
        const int cx = static_cast<int>(static_cast<float>(x + 2) * rx);
        return std::pair{Magnified(cx, kCameraWidth, m), Magnified(row * 2, kCameraHeight, m)};
    }));
    ptz.GetDigitalZoom(factor);
    EXPECT_EQ(factor, 0.5f);

    ptz.ZoomHome();
    EXPECT_EQ(camcorder->ZoomDirection(), -1) << "home runs the camcorder to its wide end";
}

TEST_F(PtzGraph, AUsbCameraZoomsAndPansItselfAndTheFrameIsOnlyFitted) {
    ptz.SetCameraDevice(kPtzRecord);
    ASSERT_TRUE(ptz.SetZoomMethod(ZOOM_CAMERA));
    ASSERT_TRUE(ptz.IsCameraZoomActive());
    ptz.SetOpticalZoomStep(1);
    Run(kPtzRecord);
    ptz.SetDigitalZoom(2.0f);
    // 25 steps of a fiftieth of 100..500: zoom 300, half way to a magnification of 5.
    for (int i = 0; i < 25; ++i) {
        ptz.ZoomStart(1);
        ptz.ZoomStop();
    }
    // Five steps of a degree each way is a pan of 18000 arc seconds: a quarter
    // of the range, so the camera looks a quarter of its width further right.
    ptz.PanRight(5);
    constexpr double m = 3.0;
    EXPECT_TRUE(WaitForView([](int x, int row) {
        const int seen = static_cast<int>(std::floor((x + 160 + 0.5 - kCameraWidth / 2.0) / m + kCameraWidth / 2.0 +
                                                     kCameraWidth / 4.0));
        return std::pair{seen % kCameraWidth, Magnified(row + 120, kCameraHeight, m)};
    })) << "the camera's own picture, not zoomed or panned digitally";
    float factor = 0;
    ptz.GetDigitalZoom(factor);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(ptz.PanX(), 0);
}

}  // namespace
