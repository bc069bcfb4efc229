#include "video/dshow.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/CTestPattern.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Tick.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/IMediaEventSink.h"
#include "platform/media/IVideoFrameTap.h"
#include "platform/media/Yuy2Picture.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "support/GraphFilterNames.h"
#include "support/SimulatedWebcam.h"
#include "support/TempDir.h"
#include "video/CaptureGlobals.h"
#include "video/DriverDouble.h"
#include "video/LogonName.h"

using namespace platform;
using namespace platform::capture;

namespace {

// An upper limit for polling, not a fixed delay: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;
// One two-hundredth of a second, so 5 ms between frames, which keeps waits for several frames
// short.
constexpr REFERENCE_TIME kFastInterval = kUnitsPerSecond / 200;

SimulatedDevice Camera(const GUID& subtype, int w, int h, const char* name = "Sim Cam", const char* path = "sim:cam") {
    return test::SimulatedWebcam(name, path, subtype, w, h, kFastInterval);
}

SimulatedDevice VirtualCamera() {
    SimulatedDevice d;
    d.friendlyName = "Vistrelo";
    d.devicePath = "sim:vistrelo";
    d.category = CLSID_VideoInputDeviceCategory;
    d.kind = DeviceKind::VirtualCamera;
    return d;
}

// The paths must equal those set by Camera() and VirtualCamera(). The path decides the match: a
// record with the right name "Vistrelo" but the path "sim:elsewhere" is expected to be refused.
const DeviceRecord kCamera{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};
const DeviceRecord kVirtual{"Vistrelo", "sim:vistrelo", 1, DEVTYPE_PATH};

// Sorted, so that a check does not depend on the order of the build's steps.
std::vector<std::string> FilterNames(IFilterGraph* graph) {
    std::vector<std::string> names = test::FilterNames(graph);
    std::sort(names.begin(), names.end());
    return names;
}

// Only for filters that offer IVideoFrameTap, such as the renderer and the virtual camera filter,
// because the query's result is used without a null check.
std::uint64_t Frames(IBaseFilter* f) { return QueryAs<IVideoFrameTap>(f)->FramesReceived(); }

// A graph declared inside a test body is destroyed before TearDown() runs, so it never outlives
// the providers and the driver factory that it was built with.
class CaptureGraph : public ::testing::Test {
protected:
    void SetUp() override { test::InstallDriverDouble(&driver); }
    void TearDown() override {
        // The double was given the address of driver, a member of this fixture, so the factory is
        // cleared before that member goes away.
        SetVirtualCameraDriverFactory({});
        // Process-wide state goes back to its start, so the tests also hold in one process.
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
        // A build writes the clamped size back into these globals. Without the reset, a test after
        // the clamping one would start at 1920 by 120 instead of the 320 by 240 that others
        // expect.
        OutputWidth = kDefaultOutputWidth;
        OutputHeight = kDefaultOutputHeight;
    }

    // Adds a provider on top of those already registered. It has to come before CreateGraph() and
    // SetCaptureDevice(), which look their devices up.
    void Devices(std::vector<SimulatedDevice> devices) {
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::move(devices)));
    }
    // Builds the whole graph as the main window does.
    void Build(dshow& graph, bool withVirtual = true) {
        // A failed ASSERT leaves only this helper, not the calling test, though the test is still
        // marked as failed.
        ASSERT_TRUE(graph.CreateGraph(kVirtual, withVirtual));
        ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
        // True registers the frame grab, without which GrabCurrentFrame() returns null. Tests of
        // the cropper's own centring build with false instead.
        ASSERT_TRUE(graph.BuildGraph(true));
    }

    test::DriverLog driver;
};

int FillWith42(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels, void*) {
    std::memset(buffers[1], 0x42, static_cast<std::size_t>(widths[1]) * heights[1] * FrameBytesPerPixel(pixels));
    return 0;
}

}  // namespace

TEST_F(CaptureGraph, FramesReachEveryBranchThroughTheConverter) {
    Devices({Camera(MEDIASUBTYPE_NV12, 640, 480), VirtualCamera()});
    dshow graph;
    Build(graph);
    EXPECT_EQ(FilterNames(graph.Graph()),
              (std::vector<std::string>{"24bit Color Acceptor", "CamSplitter", "Capture Device", "Color Space Converter",
                                        "Tee", "Video Cropper", "Video Renderer"}));
    std::string user;
    ASSERT_TRUE(CurrentLogonName(&user));
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{"attach Vistrelo", "open admission", "close admission", "holder " + user}));
    EXPECT_EQ(CaptureWidth, 640);
    EXPECT_EQ(CaptureHeight, 480);
    int w = 0, h = 0;
    ASSERT_TRUE(graph.GetOutputSize(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    graph.SetZoomCallback(FillWith42, nullptr);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    EXPECT_TRUE(graph.SetState(GRAPH_RUNNING)) << "already running";
    ASSERT_TRUE(test::WaitUntil([&] {
        return graph.Sink()->SamplesReceived() >= 3 && Frames(graph.Renderer()) >= 3 && Frames(graph.VirtualFilter()) >= 3;
    }, kWaitMs));
    std::vector<std::uint8_t> pixels;
    int fw = 0, fh = 0;
    ASSERT_TRUE(QueryAs<IVideoFrameTap>(graph.VirtualFilter())->GetLatestFrame(&pixels, &fw, &fh));
    EXPECT_EQ(fw, 320);
    EXPECT_EQ(fh, 240);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x42), 320 * 240 * 3) << "the zoom callback drew the frame";
    ASSERT_TRUE(graph.SetState(GRAPH_STOPPED));
}

TEST_F(CaptureGraph, AYuy2CameraReachesEveryBranchInYuy2WithoutAConverter) {
    Devices({Camera(MEDIASUBTYPE_YUY2, 640, 480), VirtualCamera()});
    dshow graph;
    Build(graph);
    EXPECT_EQ(FilterNames(graph.Graph()),
              (std::vector<std::string>{"24bit Color Acceptor", "CamSplitter", "Capture Device", "Tee", "Video Cropper",
                                        "Video Renderer"}));
    graph.SetZoomCallback(FillWith42, nullptr);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    ASSERT_TRUE(test::WaitUntil([&] {
        return graph.Sink()->SamplesReceived() >= 3 && Frames(graph.Renderer()) >= 3 && Frames(graph.VirtualFilter()) >= 3;
    }, kWaitMs));
    // The callback drew YUY2 bytes; whoever reads a frame gets them as BGR.
    const std::vector<std::uint8_t> drawn(2 * 2, 0x42);
    std::uint8_t bgr[2 * 3];
    ASSERT_TRUE(Yuy2ToBgr24BottomUp(drawn.data(), 2, 1, bgr));
    std::vector<std::uint8_t> pixels;
    int fw = 0, fh = 0;
    ASSERT_TRUE(QueryAs<IVideoFrameTap>(graph.VirtualFilter())->GetLatestFrame(&pixels, &fw, &fh));
    ASSERT_EQ(fw, 320);
    ASSERT_EQ(fh, 240);
    ASSERT_EQ(pixels.size(), 320u * 240u * 3u);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        ASSERT_EQ(std::memcmp(&pixels[i], bgr, 3), 0) << "pixel " << i / 3;
    int gw = 0, gh = 0;
    const std::uint8_t* grabbed = graph.GrabCurrentFrame(0, &gw, &gh);
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(gw, 320);
    EXPECT_EQ(gh, 240);
    EXPECT_EQ(std::memcmp(grabbed, bgr, 3), 0) << "a grabbed frame is BGR too";
    ASSERT_TRUE(graph.SetState(GRAPH_STOPPED));
}

TEST_F(CaptureGraph, WithoutTheVirtualCameraTheDriverIsNeverTouched) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240), VirtualCamera()});
    dshow graph;
    Build(graph, false);
    // The virtual camera is registered as a device here, so only the false passed to CreateGraph()
    // keeps the driver out.
    EXPECT_EQ(driver.created, 0);
    EXPECT_TRUE(driver.calls.empty());
    const auto names = FilterNames(graph.Graph());
    EXPECT_EQ(std::count(names.begin(), names.end(), "CamSplitter"), 0);
    // The seven filters of the YUY2 graph less CamSplitter and the converter.
    EXPECT_EQ(names.size(), 5u) << "RGB24 needs no converter";
}

TEST_F(CaptureGraph, AFormatNothingConvertsFailsTheBuildAndEmptiesTheGraph) {
    SimulatedDevice odd = Camera(MEDIASUBTYPE_RGB24, 320, 240);
    // Only the subtype changes. The size stays valid, so the build fails on the format and on
    // nothing else.
    odd.capabilities[0].subtype = MakeGuid("11111111-2222-3333-4444-555555555555");
    Devices({odd, VirtualCamera()});
    std::vector<std::string> trace;
    SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    dshow graph;
    ASSERT_TRUE(graph.CreateGraph(kVirtual, true));
    ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
    EXPECT_FALSE(graph.BuildGraph(true));
    // The sink holds a reference to the local trace, so it must be removed before the test
    // returns.
    SetDebugTraceSink({});
    EXPECT_FALSE(graph.IsBuilt());
    EXPECT_TRUE(FilterNames(graph.Graph()).empty());
    const auto at = std::find(trace.begin(), trace.end(), "cannot connect pins");
    ASSERT_NE(at, trace.end());
    EXPECT_EQ(*(at - 1), "\n------------------ filter graph exception --------------------\n");
    // After a good build the holder call follows the close. With the close as the last entry, no
    // holder was named for the failed build.
    EXPECT_EQ(driver.calls.back(), "close admission") << "the admission closes after a failed build";
}

TEST_F(CaptureGraph, OutputSizeIsClampedAtTheNextBuild) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    // One value lies above its limit and one below: 2000 comes down to 1920 and 100 goes up to
    // 120. The build writes both back into the globals, and GetOutputSize() agrees with them.
    OutputWidth = 2000;
    OutputHeight = 100;
    dshow graph;
    Build(graph, false);
    EXPECT_EQ(OutputWidth, 1920);
    EXPECT_EQ(OutputHeight, 120);
    int w = 0, h = 0;
    graph.GetOutputSize(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 120);
}

TEST_F(CaptureGraph, AGrabWhileStoppedTimesOutAfterHalfASecond) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    Build(graph, false);
    int w = -1, h = -1;
    const std::uint32_t start = GetTickCount();
    EXPECT_EQ(graph.GrabCurrentFrame(0, &w, &h), nullptr);
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // the difference is 0x200, or 512 ms.
    EXPECT_GE(GetTickCount() - start, kGrabTimeoutMs);
    // The starting value of -1 shows that a failed grab leaves the caller's size alone.
    EXPECT_EQ(w, -1);
}

TEST_F(CaptureGraph, GrabsGiveTheOutputOrTheCameraFrame) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 640, 480)});
    dshow graph;
    Build(graph, false);
    graph.SetZoomCallback(FillWith42, nullptr);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    int w = 0, h = 0;
    // 0 asks for the output picture and 1 for the camera's own frame.
    std::uint8_t* frame = graph.GrabCurrentFrame(0, &w, &h);
    ASSERT_NE(frame, nullptr);
    // The result is the shared FrameGrabBuffer, not memory for the caller to free. A frame number
    // needed later is therefore read out before the next grab.
    EXPECT_EQ(frame, FrameGrabBuffer);
    EXPECT_EQ(w, OutputWidth);
    EXPECT_EQ(h, OutputHeight);
    EXPECT_EQ(std::count(frame, frame + w * h * 3, 0x42), w * h * 3);
    frame = graph.GrabCurrentFrame(1, &w, &h);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    std::uint32_t first = 0, second = 0;
    // The number is readable although the zoom callback is still set, because the callback fills
    // the output picture and not the camera's frame.
    ASSERT_TRUE(CTestPattern::ReadFrameNumber(frame, w, h, &first));
    frame = graph.GrabCurrentFrame(1, &w, &h);
    ASSERT_TRUE(CTestPattern::ReadFrameNumber(frame, w, h, &second));
    EXPECT_GT(second, first) << "each grab takes a newer frame";
    graph.SetState(GRAPH_STOPPED);
}

TEST_F(CaptureGraph, ADeviceGrabLargerThanTheBufferReturnsNothing) {
    // At 3 bytes a pixel this frame takes 2048 * 1536 * 3 = 9437184 bytes, more than the grab
    // buffer holds.
    SimulatedDevice big = Camera(MEDIASUBTYPE_RGB24, 2048, 1536);
    Devices({big});
    dshow graph;
    Build(graph, false);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    int w = 0, h = 0;
    EXPECT_EQ(graph.GrabCurrentFrame(1, &w, &h), nullptr);
    // The size check concerns the picture asked for, so one refused grab does not block the other
    // kind.
    EXPECT_NE(graph.GrabCurrentFrame(0, &w, &h), nullptr) << "the output frame still fits";
    graph.SetState(GRAPH_STOPPED);
}

namespace {
// Here p2 starts at -1 so that the expected 0 can only come from the callback, and calls is a
// count so that a second report would show.
struct LostLog {
    int calls = 0;
    std::int32_t code = 0;
    LONG_PTR p2 = -1;
};
// The context must be the LostLog that was handed to HandleGraphEvents().
void OnLost(std::int32_t code, void* context, LONG_PTR, LONG_PTR p2) {
    auto* log = static_cast<LostLog*>(context);
    ++log->calls;
    log->code = code;
    log->p2 = p2;
}
}  // namespace

TEST_F(CaptureGraph, AnUnpluggedCameraStopsTheGraphAndIsReportedOnce) {
    SimulatedDevice cam = Camera(MEDIASUBTYPE_RGB24, 320, 240);
    cam.disappearAfterMs = 50;
    Devices({cam});
    dshow graph;
    Build(graph, false);
    LostLog lost;
    HWND window = CreateWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        // Events are handled only when the window gets its message, so the graph stops and the
        // loss is reported from inside this procedure.
        if (message == WM_GRAPH_EVENT) graph.HandleGraphEvents(lParam, &lost, OnLost);
        return 0;
    });
    ASSERT_TRUE(graph.SetNotifyWindow(window, WM_GRAPH_EVENT, 0));
    // A null window is refused, and the earlier registration stays: the loss below still reaches
    // the first window.
    EXPECT_FALSE(graph.SetNotifyWindow(nullptr, WM_GRAPH_EVENT, 0));
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    ASSERT_TRUE(test::WaitUntil([&] {
        // The window's messages wait in this thread's queue. Without pumping them here the
        // procedure would not run and the wait would time out.
        ThreadQueue::Current().ProcessPending();
        return lost.calls > 0;
    }, kWaitMs));
    EXPECT_EQ(lost.calls, 1);
    EXPECT_EQ(lost.code, EC_DEVICE_LOST);
    EXPECT_EQ(lost.p2, 0);
    // The test never asks for a stop, so this state comes from handling the event.
    EXPECT_EQ(graph.State(), GRAPH_STOPPED);
    // The window procedure refers to graph and lost, both locals, so the window must go before
    // they do.
    DestroyWindow(window);
}

TEST_F(CaptureGraph, AnAbortStopsTheGraph) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    Build(graph, false);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    // The event is put in by hand, as no simulated device produces it here.
    QueryAs<IMediaEventSink>(graph.Graph())->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(E_FAIL), 0);
    // Without a callback the abort is still handled and the graph still stops.
    EXPECT_TRUE(graph.HandleGraphEvents(0, nullptr, nullptr));
    EXPECT_EQ(graph.State(), GRAPH_STOPPED);
}

TEST_F(CaptureGraph, CreationAndBuildFailures) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240), VirtualCamera()});
    {
        dshow graph;
        EXPECT_FALSE(graph.BuildGraph(true)) << "no graph yet";
        ASSERT_TRUE(graph.CreateGraph(kVirtual, false));
        EXPECT_TRUE(graph.CreateGraph(kVirtual, true)) << "a second call changes nothing";
        // The graph was first created without the virtual camera, so asking for it in the second
        // call does not reach the driver.
        EXPECT_EQ(driver.created, 0);
        EXPECT_FALSE(graph.BuildGraph(true)) << "no camera";
        EXPECT_FALSE(graph.SetCaptureDevice({"Nobody", "sim:none", 0, DEVTYPE_PATH}));
    }
    {
        driver.attachSucceeds = false;
        dshow graph;
        EXPECT_FALSE(graph.CreateGraph(kVirtual, true));
        // A failed creation leaves no graph behind, not an empty one.
        EXPECT_EQ(graph.Graph(), nullptr);
        // Set back so that the next block fails because of its unknown path and not because of the
        // driver.
        driver.attachSucceeds = true;
    }
    {
        dshow graph;
        EXPECT_FALSE(graph.CreateGraph({"Vistrelo", "sim:elsewhere", 0, DEVTYPE_PATH}, true)) << "no such device";
    }
    {
        // Unlike a failed attach, a refused admission shows up only in BuildGraph(), which then
        // leaves the graph without filters. The flag can stay false because the last case fails
        // before it gets that far.
        driver.admissionSucceeds = false;
        dshow graph;
        ASSERT_TRUE(graph.CreateGraph(kVirtual, true));
        ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
        EXPECT_FALSE(graph.BuildGraph(true));
        EXPECT_TRUE(FilterNames(graph.Graph()).empty());
    }
    SetVirtualCameraDriverFactory({});
    dshow graph;
    EXPECT_FALSE(graph.CreateGraph(kVirtual, true)) << "no driver link at all";
}

TEST_F(CaptureGraph, TearDownCanKeepTheCameraAndARebuildRunsAgain) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    ASSERT_TRUE(graph.CreateGraph(kVirtual, false));
    ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
    ASSERT_TRUE(graph.BuildGraph(false));
    // The filter passed in stays in the graph while the others are removed, so the rebuild below
    // needs no second SetCaptureDevice().
    graph.TearDown(graph.Camera());
    EXPECT_EQ(FilterNames(graph.Graph()), (std::vector<std::string>{"Capture Device"}));
    EXPECT_FALSE(graph.IsBuilt());
    ASSERT_TRUE(graph.BuildGraph(false));
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    ASSERT_TRUE(test::WaitUntil([&] { return Frames(graph.Renderer()) >= 2; }, kWaitMs));
    // Without the grab registration the cropper centres the camera picture itself.
    std::vector<std::uint8_t> pixels;
    int w, h;
    QueryAs<IVideoFrameTap>(graph.Renderer())->GetLatestFrame(&pixels, &w, &h);
    std::uint32_t frame = 0;
    // Camera and output are both 320 by 240, so nothing is cropped and the counter near the corner
    // survives.
    EXPECT_TRUE(CTestPattern::ReadFrameNumber(pixels.data(), w, h, &frame));
    EXPECT_GT(frame, 0u);
    int dummy;
    EXPECT_EQ(graph.GrabCurrentFrame(0, &dummy, &dummy), nullptr) << "no grab without the registration";
}

TEST_F(CaptureGraph, TheGrabRegistrationOutlivesARebuild) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    Build(graph, false);
    graph.TearDown(graph.Camera());
    // Built with false this time, so the grab below works only because the registration from the
    // first build is still in place.
    ASSERT_TRUE(graph.BuildGraph(false));
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    int w = 0, h = 0;
    EXPECT_NE(graph.GrabCurrentFrame(0, &w, &h), nullptr);
}

TEST_F(CaptureGraph, PreviewPlacementGoesToTheRenderer) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    // Both calls need a renderer, and there is none before the build.
    EXPECT_FALSE(graph.AttachPreviewWindow(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(graph.ShowPreview(true));
    Build(graph, false);
    // Just a number to compare with what the renderer gives back. No such window exists.
    HWND owner = reinterpret_cast<HWND>(0x10);
    ASSERT_TRUE(graph.AttachPreviewWindow(owner, 12, 34, 320, 240));
    ComPtr<IVideoWindow> window = QueryAs<IVideoWindow>(graph.Renderer());
    HWND got = nullptr;
    window->get_Owner(&got);
    EXPECT_EQ(got, owner);
    std::int32_t style, l, t, w, h;
    window->get_WindowStyle(&style);
    EXPECT_EQ(style, 0x42000000);
    window->GetWindowPosition(&l, &t, &w, &h);
    EXPECT_EQ(l, 12);
    EXPECT_EQ(t, 34);
    EXPECT_EQ(w, 320);
    ASSERT_TRUE(graph.ShowPreview(false));
    // Both start as true, so the checks pass only if the getters write false. AutoShow has to go
    // off along with Visible, since it would show the window again when the graph runs.
    bool visible = true, autoShow = true;
    window->get_Visible(&visible);
    window->get_AutoShow(&autoShow);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(autoShow);
}

namespace {
struct PairCheck {
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
};
PairCheck g_pairs;
int ContextA = 1, ContextB = 2;
int CallbackA(std::uint8_t*[2], int[2], int[2], platform::FramePixels, void* context) {
    ++g_pairs.calls;
    if (context != &ContextA) ++g_pairs.mismatches;
    return 0;
}
int CallbackB(std::uint8_t*[2], int[2], int[2], platform::FramePixels, void* context) {
    ++g_pairs.calls;
    if (context != &ContextB) ++g_pairs.mismatches;
    return 0;
}
}  // namespace

TEST_F(CaptureGraph, AFrameSeesAZoomCallbackOnlyWithItsOwnContext) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 160, 120)});
    dshow graph;
    Build(graph, false);
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    // Swap the pair while frames flow, until plenty of frames have seen both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Even rounds install CallbackB and odd ones CallbackA. If frames stop coming, the deadline
    // ends the loop and the count check below fails.
    for (int i = 0; g_pairs.calls < 50 && std::chrono::steady_clock::now() < deadline; ++i) {
        if (i % 2)
            graph.SetZoomCallback(CallbackA, &ContextA);
        else
            graph.SetZoomCallback(CallbackB, &ContextB);
        if (i % 64 == 0) std::this_thread::yield();
    }
    graph.SetZoomCallback(nullptr, nullptr);
    const int before = g_pairs.calls;
    // Stopped before the mismatches are read, so that frames still under way are counted too.
    graph.SetState(GRAPH_STOPPED);
    EXPECT_GE(before, 50);
    EXPECT_EQ(g_pairs.mismatches, 0);
}

namespace {
// A filter that will not leave the stopped state.
class Refusing : public CBaseFilter {
public:
    Refusing() : CBaseFilter("refusing", &m_lock, GUID_NULL) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    // Both ways out of the stopped state fail, while Stop() keeps the base behaviour. One such
    // filter is enough to refuse the change for the whole graph.
    HRESULT Pause() override { return E_FAIL; }
    HRESULT Run(REFERENCE_TIME) override { return E_FAIL; }

private:
    CriticalSection m_lock;
};
}  // namespace

TEST_F(CaptureGraph, ARefusedStateChangeIsNotReportedAsDone) {
    Devices({Camera(MEDIASUBTYPE_RGB24, 320, 240)});
    dshow graph;
    Build(graph, false);
    ComPtr<IBaseFilter> refusing(new Refusing());
    ASSERT_TRUE(SUCCEEDED(graph.Graph()->AddFilter(refusing.get(), "refusing")));
    EXPECT_FALSE(graph.SetState(GRAPH_RUNNING));
    EXPECT_EQ(graph.State(), GRAPH_STOPPED);
    // With the filter gone the same request succeeds, so the refusal has left the graph usable.
    graph.Graph()->RemoveFilter(refusing.get());
    EXPECT_TRUE(graph.SetState(GRAPH_RUNNING));
    EXPECT_EQ(graph.State(), GRAPH_RUNNING);
}

namespace {
struct FormatCase {
    const char* name;
    GUID subtype;
    DeviceKind kind;
    const char* converter;  // null: none needed
};
// Takes its setup and cleanup from CaptureGraph, so each format starts with fresh devices and a
// fresh driver log.
class EveryCameraFormat : public CaptureGraph, public ::testing::WithParamInterface<FormatCase> {};
}  // namespace

// Each camera format reaches the cropper, and the cropper's centre of the
// pattern reaches the virtual camera with its frame number readable.
TEST_P(EveryCameraFormat, ReachesTheVirtualCameraThroughItsConverterIfAny) {
    const FormatCase c = GetParam();
    SimulatedDevice cam = Camera(c.subtype, 352, 288);
    cam.kind = c.kind;
    Devices({cam, VirtualCamera()});
    dshow graph;
    ASSERT_TRUE(graph.CreateGraph(kVirtual, true));
    ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
    ASSERT_TRUE(graph.BuildGraph(false));
    const auto names = FilterNames(graph.Graph());
    EXPECT_EQ(names.size(), c.converter ? 7u : 6u);
    if (c.converter) {
        EXPECT_NE(std::find(names.begin(), names.end(), c.converter), names.end());
    }
    ASSERT_TRUE(graph.SetState(GRAPH_RUNNING));
    ASSERT_TRUE(test::WaitUntil([&] { return Frames(graph.VirtualFilter()) >= 3; }, kWaitMs));
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(QueryAs<IVideoFrameTap>(graph.VirtualFilter())->GetLatestFrame(&pixels, &w, &h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // The crop drops 16 columns and 24 rows on each side, so the counter (near the
    // bottom-left corner) is outside; the white centre square must be in the middle.
    const std::uint8_t* centre = &pixels[(static_cast<std::size_t>(h / 2 + 2) * w + w / 2 + 2) * 3];
    EXPECT_GT(centre[0], 200);
    EXPECT_GT(centre[1], 200);
    EXPECT_GT(centre[2], 200);
    graph.SetState(GRAPH_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryCameraFormat,
    ::testing::Values(FormatCase{"RGB24", MEDIASUBTYPE_RGB24, DeviceKind::Webcam, nullptr},
                      FormatCase{"YUY2", MEDIASUBTYPE_YUY2, DeviceKind::Webcam, nullptr},  // goes through as YUY2,
                      FormatCase{"NV12", MEDIASUBTYPE_NV12, DeviceKind::Webcam, "Color Space Converter"},
                      FormatCase{"I420", MEDIASUBTYPE_I420, DeviceKind::Webcam, "Color Space Converter"},
                      FormatCase{"MJPG", MEDIASUBTYPE_MJPG, DeviceKind::Webcam, "MJPEG Decompressor"},
                      FormatCase{"DvCamcorder", MEDIASUBTYPE_MJPG, DeviceKind::DvCamcorder, "MJPEG Decompressor"}),
    [](const auto& info) { return std::string(info.param.name); });
