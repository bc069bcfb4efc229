#include "platform/capture/CSimulatedCamera.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/capture/CSimulationProvider.h"
#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/ICreateDevEnum.h"
#include "platform/media/IPropertyBag.h"
#include "support/SimulatedWebcam.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::capture;
namespace cv4l2 = platform::capture::v4l2;

namespace {

constexpr int kWaitMs = 10000;

// The default interval is a hundredth of a second, so waiting for a few frames takes little time.
SimulatedDevice Camera(const GUID& subtype, int w, int h, REFERENCE_TIME interval = kUnitsPerSecond / 100) {
    return test::SimulatedWebcam("Sim", "sim:1", subtype, w, h, interval);
}

std::vector<ComPtr<IMoniker>> Monikers(const GUID& category) {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.AsVoidOut()), S_OK);
    ComPtr<IEnumMoniker> list;
    std::vector<ComPtr<IMoniker>> out;
    // An empty category is answered with S_FALSE and no enumerator. That is a success code too, so
    // the comparison has to be with S_OK; the caller then gets an empty list.
    if (devices->CreateClassEnumerator(category, list.ReleaseAndGetAddressOf(), 0) != S_OK) return out;
    for (;;) {
        ComPtr<IMoniker> m;
        if (list->Next(1, m.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
        out.push_back(m);
    }
    return out;
}

// at() throws for a pin number that does not exist, so a wrong index ends the test instead of
// reading past the list.
ComPtr<IPin> PinOf(IBaseFilter* f, int n) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    return pins.at(static_cast<std::size_t>(n));
}

// A camera bound through the device enumerator and connected to a renderer.
struct Streaming {
    ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
    ComPtr<IBaseFilter> camera;
    ComPtr<IBaseFilter> renderer{new CVideoRenderer()};
    // Initialised from `renderer`, and therefore declared after it: members are built in the order
    // of their declaration.
    ComPtr<IVideoFrameTap> tap = renderer.As<IVideoFrameTap>();

    explicit Streaming(const SimulatedDevice& device) {
        // The provider must be registered before the enumeration below, which expects to find
        // exactly this one device. Providers left from an earlier rig would break that count.
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{device}));
        auto monikers = Monikers(CLSID_VideoInputDeviceCategory);
        EXPECT_EQ(monikers.size(), 1u);
        EXPECT_EQ(monikers.at(0)->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.AsVoidOut()), S_OK);
        graph->AddFilter(camera.get(), "Capture Device");
        graph->AddFilter(renderer.get(), "Video Renderer");
        EXPECT_EQ(graph->Connect(PinOf(camera.get(), 0).get(), PinOf(renderer.get(), 0).get()), S_OK);
    }
    // Stops the graph while the filters still exist, because the members are released only after
    // this body and the camera sends from its own thread.
    ~Streaming() { graph.As<IMediaControl>()->Stop(); }
};

}  // namespace


// Providers are process-wide: each test leaves none behind, so the tests
// also hold when they share one process.
class SimulatedCamera : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);
        platform::SetClassFactory(platform::CLSID_SystemDeviceEnum, {});
    }
};

TEST_F(SimulatedCamera, ItsOwnThreadSendsNumberedFramesAtTheNegotiatedSize) {
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG}) {
        Streaming rig(Camera(subtype, 160, 120));
        ASSERT_EQ(rig.graph.As<IMediaControl>()->Run(), S_OK);
        // The limit only bounds a failure; a good run goes on as soon as the third frame is in.
        ASSERT_TRUE(test::WaitUntil([&] { return rig.tap->FramesReceived() >= 3; }, kWaitMs));
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(rig.tap->GetLatestFrame(&pixels, &w, &h));
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        // The frame number is checked only for RGB24. For YUY2 and MJPG the test settles for
        // arrival and size.
        if (subtype == MEDIASUBTYPE_RGB24) {
            std::uint32_t frame = 0;
            ASSERT_TRUE(CTestPattern::ReadFrameNumber(pixels.data(), w, h, &frame));
            // Three frames have arrived, and with numbering from 0 the third one carries number 2.
            // Later frames may have replaced it, hence no exact value.
            EXPECT_GE(frame, 2u);
        }
        ASSERT_EQ(rig.graph.As<IMediaControl>()->Stop(), S_OK);
        const std::uint64_t after = rig.tap->FramesReceived();
        // Stop joined the thread: nothing arrives any more, so a second stop sees the same count.
        rig.graph.As<IMediaControl>()->Stop();
        EXPECT_EQ(rig.tap->FramesReceived(), after);
        // The next turn builds a new Streaming, which expects a single device, so this turn's
        // provider has to go before that and not only in TearDown.
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
}

TEST_F(SimulatedCamera, ADisappearingDeviceReportsItsLossAndCannotBeBoundAgain) {
    SimulatedDevice device = Camera(MEDIASUBTYPE_RGB24, 64, 48);
    device.disappearAfterMs = 50;
    Streaming rig(device);
    ComPtr<IMediaEventEx> events = rig.graph.As<IMediaEventEx>();
    ASSERT_EQ(rig.graph.As<IMediaControl>()->Run(), S_OK);
    std::int32_t code = 0;
    // p2 starts at -1 so that the 0 checked below must have come from the event. For
    // EC_DEVICE_LOST, 0 means that the device was removed; 1 would mean that it is available
    // again.
    LONG_PTR p1 = 0, p2 = -1;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kWaitMs), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    EXPECT_EQ(p2, 0);
    // p1 carries the lost filter as an IUnknown. QueryAs is called before FreeEventParams, which
    // gives back the reference held by the event.
    ComPtr<IBaseFilter> lost = QueryAs<IBaseFilter>(reinterpret_cast<IUnknown*>(p1));
    EXPECT_EQ(lost.get(), rig.camera.get());
    events->FreeEventParams(code, p1, p2);
    EXPECT_TRUE(Monikers(CLSID_VideoInputDeviceCategory).empty());
}

TEST_F(SimulatedCamera, AReappearingDeviceIsReportedGoneThenBackAndDisappearsOnlyOnce) {
    SimulatedDevice device = Camera(MEDIASUBTYPE_RGB24, 64, 48);
    device.disappearAfterMs = 50;
    device.reappearAfterMs = 50;
    auto provider = std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{device});
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<DeviceChange::Kind> changes;
    ASSERT_TRUE(provider->Plugs()->Start(
        [&](const DeviceChange& change) {
            std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(change.node, "sim:1");
            changes.push_back(change.kind);
            arrived.notify_all();
        },
        nullptr));
    const auto heard = [&](std::size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return changes.size() >= count; });
    };
    DeviceProviders::Add(provider);
    for (int run = 0; run < 2; ++run) {
        ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
        ComPtr<IBaseFilter> camera, renderer{new CVideoRenderer()};
        ASSERT_EQ(Monikers(CLSID_VideoInputDeviceCategory).at(0)->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                                               camera.AsVoidOut()),
                  S_OK);
        graph->AddFilter(camera.get(), "Capture Device");
        graph->AddFilter(renderer.get(), "Video Renderer");
        ASSERT_EQ(graph->ConnectDirect(PinOf(camera.get(), 0).get(), PinOf(renderer.get(), 0).get(), nullptr), S_OK);
        ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
        if (run == 0) {
            // Gone, then back: listed and bound again.
            ASSERT_TRUE(heard(2));
            EXPECT_EQ(changes[0], DeviceChange::Kind::Removed);
            EXPECT_EQ(changes[1], DeviceChange::Kind::Added);
        } else {
            // The one bound after the comeback keeps sending past the time it once disappeared at.
            ComPtr<IVideoFrameTap> tap = renderer.As<IVideoFrameTap>();
            EXPECT_TRUE(test::WaitUntil([&] { return tap->FramesReceived() >= 20; }, kWaitMs));
            EXPECT_EQ(changes.size(), 2u);
        }
        graph.As<IMediaControl>()->Stop();
    }
    provider->Plugs()->Stop();
    DeviceProviders::Remove(provider);
}

TEST_F(SimulatedCamera, AWebcamThatMovesItselfIsSteeredFromAnotherBindingAndItsPictureFollows) {
    SimulatedDevice device = Camera(MEDIASUBTYPE_RGB24, 320, 240);
    SimulatedMotionOptions motion;
    motion.pan = SimulatedMotionAxis{-36000, 36000, 3600, 0};
    device.motion = motion;
    Streaming rig(device);
    // The command layer binds a filter of its own; both steer one camera.
    ComPtr<IBaseFilter> other;
    ASSERT_EQ(Monikers(CLSID_VideoInputDeviceCategory).at(0)->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                                           other.AsVoidOut()),
              S_OK);
    ComPtr<cv4l2::IV4l2CameraControls> controls = other.As<cv4l2::IV4l2CameraControls>();
    ASSERT_TRUE(controls);
    std::vector<CLSID> pages;
    ASSERT_EQ(other.As<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
    EXPECT_EQ(pages.size(), 2u) << "its camera controls get a page of their own";

    // Red grows from left to right; a row near the top is clear of the moving bar.
    const auto redAt = [&](int x) {
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        if (!rig.tap->GetLatestFrame(&pixels, &w, &h) || w != 320) return -1;
        return int(pixels[(static_cast<std::size_t>(h * 7 / 8) * w + x) * 3 + 2]);
    };
    ASSERT_EQ(rig.graph.As<IMediaControl>()->Run(), S_OK);
    ASSERT_TRUE(test::WaitUntil([&] { return rig.tap->FramesReceived() >= 1; }, kWaitMs));
    const int before = redAt(120);
    ASSERT_GT(before, 60);
    ASSERT_LT(before, 130);
    // A quarter of the way right: the column 80 pixels further on comes to x = 120.
    ASSERT_EQ(controls->SetControl(V4L2_CID_PAN_ABSOLUTE, 18000), S_OK);
    EXPECT_TRUE(test::WaitUntil([&] { return redAt(120) > before + 40; }, kWaitMs));
    EXPECT_EQ(controls->SetControl(V4L2_CID_PAN_ABSOLUTE, 40000), E_FAIL);
    std::vector<cv4l2::V4l2Control> listed;
    ASSERT_EQ(controls->GetControls(&listed), S_OK);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].value, 18000);
    EXPECT_TRUE(rig.camera.As<cv4l2::IV4l2CameraControls>());
    EXPECT_FALSE(ComPtr<IBaseFilter>(new CSimulatedCamera(Camera(MEDIASUBTYPE_RGB24, 64, 48),
                                                          std::make_shared<SimulatedDeviceState>()))
                     .As<cv4l2::IV4l2CameraControls>())
        << "a webcam that does not move offers no camera controls";
}

TEST_F(SimulatedCamera, StreamConfigDescribesAndChangesTheFormat) {
    SimulatedDevice device = Camera(MEDIASUBTYPE_YUY2, 640, 480);
    // Turns the fixed size into a range: widths 160 to 640 and heights 120 to 480 in steps of 8,
    // and intervals in units of 100 ns, from 333333 (about 30 frames a second) to 2000000 (5 a
    // second).
    SimulatedCapability& cap = device.capabilities[0];
    cap.minWidth = 160;
    cap.minHeight = 120;
    cap.granularityX = cap.granularityY = 8;
    cap.minFrameInterval = 333333;
    cap.maxFrameInterval = 2000000;
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{device}));
    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(Monikers(CLSID_VideoInputDeviceCategory).at(0)->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.AsVoidOut()), S_OK);
    ComPtr<IAMStreamConfig> config = QueryAs<IAMStreamConfig>(PinOf(camera.get(), 0).get());
    ASSERT_TRUE(config);
    std::int32_t count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, static_cast<std::int32_t>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(0, &mt, &caps), S_OK);
    EXPECT_EQ(caps.MinOutputSize.cx, 160);
    EXPECT_EQ(caps.MaxOutputSize.cy, 480);
    EXPECT_EQ(caps.OutputGranularityX, 8);
    EXPECT_EQ(caps.MaxFrameInterval, 2000000);
    EXPECT_EQ(mt.VideoInfo()->bmiHeader.biWidth, 640);

    AM_MEDIA_TYPE wanted = mt;
    // Inside the range and on the grid: 320 is 160 + 20 * 8 and 240 is 120 + 15 * 8. The interval
    // 666666, about 15 frames a second, also lies between the limits.
    wanted.VideoInfo()->bmiHeader.biWidth = 320;
    wanted.VideoInfo()->bmiHeader.biHeight = 240;
    wanted.VideoInfo()->AvgTimePerFrame = 666666;
    ASSERT_EQ(config->SetFormat(&wanted), S_OK);
    AM_MEDIA_TYPE now;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_EQ(now.VideoInfo()->bmiHeader.biWidth, 320);
    // YUY2 takes two bytes a pixel, so 320 * 240 * 2 = 153600. The test does not set biSizeImage
    // itself; the camera has to work it out from the new size.
    EXPECT_EQ(now.VideoInfo()->bmiHeader.biSizeImage, 320u * 240u * 2u);
    EXPECT_EQ(now.VideoInfo()->AvgTimePerFrame, 666666);
    // 321 lies within the range, but 321 - 160 = 161 is not a multiple of 8, so only the grid can
    // reject it.
    wanted.VideoInfo()->bmiHeader.biWidth = 321;  // off the 8-pixel grid
    EXPECT_EQ(config->SetFormat(&wanted), VFW_E_INVALIDMEDIATYPE);
    // The width is made valid again, which leaves the interval as the only reason for the refusal:
    // 100 is far below the minimum of 333333.
    wanted.VideoInfo()->bmiHeader.biWidth = 320;
    wanted.VideoInfo()->AvgTimePerFrame = 100;  // faster than the camera can
    EXPECT_EQ(config->SetFormat(&wanted), VFW_E_INVALIDMEDIATYPE);
    // The category answers through the pin's property set.
    ComPtr<IKsPropertySet> props = QueryAs<IKsPropertySet>(PinOf(camera.get(), 0).get());
    GUID category = GUID_NULL;
    std::uint32_t returned = 0;
    ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned), S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
}

TEST_F(SimulatedCamera, ACamcorderAlsoOffersDvAndStillReachesRgb) {
    SimulatedDevice device = Camera(MEDIASUBTYPE_YUY2, 64, 48);
    device.kind = DeviceKind::DvCamcorder;
    Streaming rig(device);
    std::vector<AM_MEDIA_TYPE> types;
    PinOf(rig.camera.get(), 0)->EnumMediaTypes(&types);
    bool dv = false;
    for (auto& t : types) dv = dv || t.subtype == MEDIASUBTYPE_dvsd;
    EXPECT_TRUE(dv);
    AM_MEDIA_TYPE connected;
    // This is the type on the camera's own pin. A converter between camera and renderer may
    // deliver another format downstream, so the renderer's format would not answer the question.
    PinOf(rig.camera.get(), 0)->ConnectionMediaType(&connected);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_YUY2) << "the converter took the camera's own format";
}

TEST_F(SimulatedCamera, PropertyBagsHoldOnlyWhatTheFileGives) {
    SimulatedDevice plain = Camera(MEDIASUBTYPE_RGB24, 64, 48);
    // Without a path the bag must fail the read of "DevicePath" below, rather than return an empty
    // string.
    plain.devicePath.reset();
    plain.vfwIndex = 3;
    SimulatedDevice locked = Camera(MEDIASUBTYPE_RGB24, 64, 48);
    // This device is still enumerated, which is why two monikers are expected, but binding its
    // moniker to storage fails.
    locked.propertyBag = false;
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{plain, locked}));
    auto monikers = Monikers(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(monikers.size(), 2u);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(monikers[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut()), S_OK);
    VARIANT v;
    v.vt = VT_BSTR;
    EXPECT_EQ(bag->Read("FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(v.bstrVal, "Sim");
    // VariantInit resets the type to VT_EMPTY, so the wanted type is set again before each read.
    VariantInit(&v);
    v.vt = VT_BSTR;
    EXPECT_TRUE(FAILED(bag->Read("DevicePath", &v, nullptr)));
    VariantInit(&v);
    v.vt = VT_I4;
    EXPECT_EQ(bag->Read("VFWIndex", &v, nullptr), S_OK);
    EXPECT_EQ(v.lVal, 3);
    EXPECT_TRUE(FAILED(monikers[1]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut())));
    EXPECT_TRUE(Monikers(AM_KSCATEGORY_CROSSBAR).empty());
}

TEST_F(SimulatedCamera, TheEnvironmentVariableNamesTheFile) {
    test::TempDir dir;
    const std::string path = dir.str() + "/sim.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the providers are installed from it.
    std::ofstream(path) << R"({"devices": [{"friendly_name": "From file",
        "capabilities": [{"subtype": "RGB24", "width": 64, "height": 48, "min_frame_interval": 333333}]}]})";
    setenv(kSimulationVariable, path.c_str(), 1);
    InstallDeviceProviders();
    // A second call that added the provider again would make the count below 2 instead of 1.
    InstallDeviceProviders();  // once per process
    EXPECT_EQ(Monikers(CLSID_VideoInputDeviceCategory).size(), 1u);
}

TEST_F(SimulatedCamera, WithoutTheVariableThereAreNoSimulatedDevices) {
    // The test before sets the variable for the whole process, so it is removed explicitly here;
    // otherwise the result would depend on the order of the tests.
    unsetenv(kSimulationVariable);
    InstallDeviceProviders();
    EXPECT_TRUE(Monikers(CLSID_VideoInputDeviceCategory).empty());
}
