// The whole road: a simulated camera's graph feeds the installed virtual
// camera through its "CamSplitter" filter, the driver link opens and closes
// the admission and stores the holder, and vistrelo-vcam, run as a webcam
// application would be, reads back the camera's picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/CTestPattern.h"
#include "platform/media/DeviceProviders.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamSegment.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "platform/vcam/filter/CVcamFilter.h"
#include "support/ChildProcess.h"
#include "support/SimulatedWebcam.h"
#include "support/TempDir.h"
#include "video/DeviceEnumeration.h"
#include "video/LogonName.h"
#include "video/VirtualDriver.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::capture;
using namespace platform::vcam;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The tool's exit code; what it says on its error stream is passed on to the
// test's log, where a failure wants it.
int RunTool(const std::vector<std::string>& args) {
    const test::ChildProcess tool = test::ChildProcess::Run(VISTRELO_VCAM_PATH, args);
    std::cerr << tool.err;
    return tool.code;
}

// The camera copies its picture to the output unchanged (same size), as a
// zoom of 1 would.
int CopyInput(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels, void*) {
    if (widths[0] == widths[1] && heights[0] == heights[1])
        std::memcpy(buffers[1], buffers[0], static_cast<std::size_t>(widths[0]) * heights[0] * 3);
    return 0;
}

TEST(VirtualCameraGraph, TheCamerasPictureReachesAWebcamReader) {
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    InstallVcamDeviceProvider();
    UseVirtualDriverLink();
    const SimulatedDevice cam =
        test::SimulatedWebcam("Sim Cam", "sim:cam", MEDIASUBTYPE_RGB24, kWidth, kHeight, kUnitsPerSecond / 100);
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{cam}));

    // The main window's look-up: the first video input named exactly "Vistrelo".
    std::vector<DeviceRecord> devices;
    ASSERT_TRUE(EnumerateDevices(CATEGORY_VIDEO_INPUT, devices));
    const auto named = [&](const char* name) {
        return std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& d) { return d.name == name; });
    };
    ASSERT_NE(named("Vistrelo"), devices.end());
    ASSERT_NE(named("Sim Cam"), devices.end());
    const DeviceRecord virtualCamera = *named("Vistrelo"), camera = *named("Sim Cam");
    EXPECT_EQ(virtualCamera.path, "vcam:" + SegmentNameForUser());

    InstalledCamera installed;
    ASSERT_TRUE(FindVirtualCamera(&installed));
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(installed.segmentName, &segment), VcamError::None);
    {
        dshow graph;
        ASSERT_TRUE(graph.CreateGraph(virtualCamera, true));
        ASSERT_TRUE(graph.SetCaptureDevice(camera));
        ASSERT_TRUE(graph.BuildGraph(true));
        CLSID clsid{};
        ASSERT_NE(graph.VirtualFilter(), nullptr);
        graph.VirtualFilter()->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_VcamFilter);
        const VcamStatus built = segment->ReadStatus();
        EXPECT_FALSE(built.admissionOpen);  // closed again after the build
        std::string user;
        ASSERT_TRUE(CurrentLogonName(&user));
        EXPECT_EQ(built.holder, user);
        EXPECT_NE(built.writerPid, 0);

        graph.SetZoomCallback(CopyInput, nullptr);
        ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
        EXPECT_FALSE(graph.Driver()->IsVirtualCameraInUse());
        std::unique_ptr<VcamReader> webcam;
        ASSERT_EQ(VcamReader::Attach(installed.segmentName, &webcam), VcamError::None);
        EXPECT_TRUE(graph.Driver()->IsVirtualCameraInUse());
        webcam.reset();

        test::TempDir out("vistrelo-vcam-graph");
        ASSERT_EQ(RunTool({"read", "--frames", "2", "--out", out.str()}), 0);
        ASSERT_TRUE(graph.SetState(GRAPH_STOPPED));

        std::ifstream in(out.str() + "/frame-000002.ppm", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        const std::string file = all.str();
        const std::string header = "P6\n320 240\n255\n";
        ASSERT_EQ(file.size(), header.size() + kWidth * kHeight * 3);
        ASSERT_EQ(file.substr(0, header.size()), header);
        // Back to the camera's own order (BGR, bottom-up) to read the pattern.
        std::vector<std::uint8_t> bgr(kWidth * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    bgr[((kHeight - 1 - y) * kWidth + x) * 3 + c] =
                        static_cast<std::uint8_t>(file[header.size() + (y * kWidth + x) * 3 + 2 - c]);
        std::uint32_t frame = 0;
        EXPECT_TRUE(CTestPattern::ReadFrameNumber(bgr.data(), kWidth, kHeight, &frame));
        // Red grows to the right: the right edge inside the border is redder than the left.
        const auto red = [&](int x, int y) { return bgr[(y * kWidth + x) * 3 + 2]; };
        EXPECT_GT(red(kWidth - 10, kHeight / 4), red(10, kHeight / 4) + 100);
    }
    EXPECT_EQ(segment->ReadStatus().writerPid, 0);  // the graph's end lets the feed go
    SetVirtualCameraDriverFactory(nullptr);
    for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    RemoveVirtualCamera();
}

}  // namespace
