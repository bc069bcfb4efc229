// End to end: a simulated camera shows the astronaut portrait, still on the
// left, then moving to the right and still again, along the path of its
// simulation entry; a running capture graph draws every output frame
// through the command layer with the auto-framing on and the real detector.
// The output frames (what the virtual camera gets) must show the face
// centred across and a little above the middle, before and after the move,
// and keep it there.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framing/CascadeFaceDetector.h"
#include "framing/GreyDownscale.h"
#include "mount/MountClient.h"
#include "platform/capture/CSimulationProvider.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/wrapper/FakeSwivelrig.h"
#include "support/SimulatedWebcam.h"
#include "support/WaitUntil.inl"
#include "video/CaptureGlobals.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::capture;

namespace {

constexpr int kCameraWidth = 640, kCameraHeight = 480;
constexpr int kOutputWidth = 320, kOutputHeight = 240;
// Generous: the detector may run ten times slower under a sanitizer.
constexpr int kFollowLimitMs = 60'000;
constexpr int kSteadySamples = 10;
// The face's centre may stray this share of the output's size from where the framing puts it.
constexpr float kAcrossTolerance = 0.12f;
constexpr float kLevelTolerance = 0.12f;
const DeviceRecord kCameraRecord{"Face Cam", "sim:face", 0, DEVTYPE_PATH};
const DeviceRecord kUnusedVirtual{"null", "null", -1, -1};
const char* const kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr int kPortraitSize = 420;
// The portrait's face centre, as a share of the portrait (it is 512 pixels square).
constexpr float kFaceCentreX = (177 + 95 / 2.0f) / 512, kFaceCentreY = (66 + 95 / 2.0f) / 512;
// Left still for 15 s of stream time, 3 s on the way, then right still.
const std::vector<PathPoint> kPath{{0, 20, 0}, {0, 20, 15'000}, {200, 50, 18'000}, {200, 50, 600'000}};

class FramingGraph : public ::testing::Test {
protected:
    void SetUp() override {
        g_swivelrig = &mount;
        g_swivelrig_ready = 0;
        SimulatedDevice cam = test::SimulatedWebcam(kCameraRecord.name.c_str(), kCameraRecord.path.c_str(),
                                                    MEDIASUBTYPE_RGB24, kCameraWidth, kCameraHeight,
                                                    kUnitsPerSecond / 30);
        cam.movingPicture = SimulatedMovingPicture{kAstronaut, kPortraitSize, kPath};
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{cam}));

        std::string error;
        detector = CascadeFaceDetector::Create(kFrontalFaceCascade, error);
        ASSERT_TRUE(detector) << error;
        ptz.Framing().SetDetectorFactory([](std::string& reason) -> std::unique_ptr<IFaceDetector> {
            return CascadeFaceDetector::Create(kFrontalFaceCascade, reason);
        });
        ASSERT_TRUE(ptz.Start());
        OutputWidth = kOutputWidth;
        OutputHeight = kOutputHeight;
        ASSERT_TRUE(graph.CreateGraph(kUnusedVirtual, false));
        ASSERT_TRUE(graph.SetCaptureDevice(kCameraRecord));
        ASSERT_TRUE(graph.BuildGraph(true));
        graph.SetZoomCallback(&PanTiltZoomWrapper::DigitalZoomCallback, &ptz);
        ASSERT_TRUE(ptz.Framing().SetEnabled(true, &error)) << error;
        ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    }

    void TearDown() override {
        graph.SetState(GRAPH_STOPPED);
        graph.SetZoomCallback(nullptr, nullptr);
        ptz.Framing().SetEnabled(false);
        ptz.Stop();
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
        g_swivelrig = nullptr;
    }

    // The face in a fresh output frame, as shares of the output's width and
    // height (rows from the top); false when no frame or no single face.
    bool FaceInOutput(float& x, float& y) {
        int w = 0, h = 0;
        const std::uint8_t* frame = graph.GrabCurrentFrame(0, &w, &h);
        if (!frame || w != kOutputWidth || h != kOutputHeight) return false;
        GreyPicture grey;
        DownscaleToGrey(frame, w, h, FramePixels::Bgr24BottomUp, 1, grey);
        const std::vector<FaceBox> faces = detector->Detect(grey);
        if (faces.size() != 1) return false;
        x = (faces[0].x + faces[0].width / 2) / static_cast<float>(w);
        y = (faces[0].y + faces[0].height / 2) / static_cast<float>(h);
        return true;
    }

    bool Framed(float x, float y) {
        return std::fabs(x - 0.5f) <= kAcrossTolerance && std::fabs(y - kFaceLevelFromTop) <= kLevelTolerance;
    }

    // Waits until the face is framed and the window stands `side` of the camera's centre.
    bool WaitFramed(int side) {
        return test::WaitUntil(
            [&] {
                float x = 0, y = 0;
                if (!FaceInOutput(x, y)) return false;
                lastX = x, lastY = y;
                return Framed(x, y) && (ptz.PanX() > 0) == (side > 0) && ptz.PanX() != 0;
            },
            kFollowLimitMs);
    }

    test::FakeSwivelrig mount;
    std::unique_ptr<CascadeFaceDetector> detector;
    float lastX = -1, lastY = -1;  // where the face last was in the output
    PanTiltZoomWrapper ptz;
    dshow graph;
};

TEST_F(FramingGraph, TheOutputKeepsTheMovingFaceCentred) {
    // Where the face stands in the camera picture before the move: left of the middle.
    ASSERT_LT(kPath[0].x + kFaceCentreX * kPortraitSize, kCameraWidth / 2.0f);
    ASSERT_GT(kPath[2].x + kFaceCentreX * kPortraitSize, kCameraWidth / 2.0f);
    ASSERT_LT(kPath[0].y + kFaceCentreY * kPortraitSize, kCameraHeight / 2.0f);

    ASSERT_TRUE(WaitFramed(-1)) << "framed while the face is still on the left; last seen at " << lastX << ", "
                                << lastY << ", pan " << ptz.PanX();
    float zoom = 0;
    ptz.GetDigitalZoom(zoom);
    // 0.5 shows the whole camera picture in this output; a head-and-shoulders
    // crop of a face of about 80 camera pixels is some 260 rows tall.
    // The size's dead band lets it settle up to an eighth either side of that.
    EXPECT_GT(zoom, 0.7f) << "zoomed in on the face";
    EXPECT_LT(zoom, 1.2f) << "not closer than head and shoulders";

    ASSERT_TRUE(WaitFramed(+1)) << "followed the face to the right; last seen at " << lastX << ", " << lastY
                                << ", pan " << ptz.PanX();
    int steady = 0;
    for (int i = 0; i < kSteadySamples * 10 && steady < kSteadySamples; ++i) {
        float x = 0, y = 0;
        if (!FaceInOutput(x, y)) continue;  // a frame the detector missed the face in
        EXPECT_TRUE(Framed(x, y)) << "sample " << i << ": face at " << x << ", " << y;
        ++steady;
    }
    EXPECT_EQ(steady, kSteadySamples);
}

}  // namespace
