// The simulated DV camcorder as the rest of the program meets it: described
// in the simulation file, listed by the device enumerator, and answering for
// its external transport on every filter bound from it.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/ICreateDevEnum.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IVideoFrameTap.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::capture;
using namespace platform::firewire;

namespace {

// An upper limit for frames to arrive; the waits end as soon as their condition holds.
constexpr int kWaitMs = 10000;

std::vector<SimulatedDevice> Parse(const std::string& text) {
    std::vector<SimulatedDevice> devices;
    std::string error;
    EXPECT_TRUE(ParseSimulation(text, &devices, &error)) << error;
    return devices;
}

// The counterpart of Parse: the text must be refused, and the message is returned for the caller
// to check.
std::string Error(const std::string& text) {
    std::vector<SimulatedDevice> devices;
    std::string error;
    EXPECT_FALSE(ParseSimulation(text, &devices, &error)) << text;
    return error;
}

// A single RGB24 format of 160 by 120. BlackInRow relies on its three bytes per pixel.
const char* kDvCapability = R"("capabilities": [{"subtype": "RGB24", "width": 160, "height": 120, "min_frame_interval": 100000}])";

// Builds the JSON of one camcorder. Empty options leave the camcorder key out altogether, which is
// how the defaults are tested, and are not the same as passing an empty object.
std::string Camcorder(const std::string& path, const std::string& options) {
    return std::string(R"({"friendly_name": "DV", "kind": "dv_camcorder", "device_path": ")") + path + "\", " +
           kDvCapability + (options.empty() ? "" : ", \"camcorder\": " + options) + "}";
}

// Goes through the system device enumerator as an application would. The result is compared with
// S_OK rather than tested for success, because an empty category is reported with S_FALSE, a
// success code that comes without an enumerator. The moniker is then null, and callers that need a
// device assert on it.
ComPtr<IMoniker> FirstMoniker() {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.AsVoidOut()), S_OK);
    ComPtr<IEnumMoniker> list;
    ComPtr<IMoniker> m;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.ReleaseAndGetAddressOf(), 0) == S_OK)
        list->Next(1, m.ReleaseAndGetAddressOf(), nullptr);
    return m;
}

ComPtr<IBaseFilter> Bind(IMoniker* moniker) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), S_OK);
    return filter;
}

// Devices are found through the process-wide provider list, so a test installs its provider first
// and then looks the device up by moniker.
class SimulatedCamcorderDevice : public ::testing::Test {
protected:
    // The provider is returned as well as registered, so a test can reach the simulated camcorder
    // behind the filters and set its clock or read its state.
    std::shared_ptr<CSimulationProvider> Install(const std::string& devicesJson) {
        auto provider = std::make_shared<CSimulationProvider>(Parse("{\"devices\": [" + devicesJson + "]}"));
        DeviceProviders::Add(provider);
        return provider;
    }
    // Runs even when an ASSERT ends the test early, so one test's devices do not stay listed for
    // the next.
    void TearDown() override {
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
};

// Black pixels in one picture row: the centre cross's vertical bar is two
// pixels wide in the unzoomed pattern and grows with the optical zoom.
int BlackInRow(const std::vector<std::uint8_t>& pixels, int width, int row) {
    int black = 0;
    for (int x = 0; x < width; ++x) {
        // Rows are taken as tightly packed, three bytes per pixel: in a picture 160 wide, row 2
        // starts at byte 960.
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(row) * width + x) * 3;
        if (p[0] < 30 && p[1] < 30 && p[2] < 30) ++black;
    }
    return black;
}

}  // namespace

TEST(CamcorderSimulationFile, EveryCamcorderOptionReadsBack) {
    const auto devices = Parse(std::string("{\"devices\": [") +
                               Camcorder("sim:dv", R"({"zoom_capability": false,
        "zoom": {"min": 10, "max": 90, "position": 20, "speed": 7},
        "focus": {"min": -5, "max": 5, "position": -5, "speed": 1},
        "auto_focus": false, "transport_mode": "play", "not_implemented": [114, 200], "magnification": 2.5,
        "command_log": "/tmp/x.jsonl"})") +
                               "]}");
    ASSERT_EQ(devices.size(), 1u);
    const CamcorderOptions& o = devices[0].camcorder;
    EXPECT_FALSE(o.zoomCapability);
    EXPECT_EQ(o.zoom.min, 10);
    EXPECT_EQ(o.zoom.max, 90);
    EXPECT_EQ(o.zoom.position, 20);
    EXPECT_EQ(o.zoom.speed, 7);
    EXPECT_EQ(o.focus.min, -5);
    EXPECT_EQ(o.focus.position, -5);
    EXPECT_FALSE(o.autoFocus);
    EXPECT_EQ(o.transportMode, ED_MODE_PLAY);
    // The opcodes are written in decimal in the file, since JSON has no hexadecimal: 114 is 0x72
    // and 200 is 0xC8.
    EXPECT_EQ(o.notImplemented, (std::vector<std::uint8_t>{114, 200}));
    EXPECT_DOUBLE_EQ(o.magnification, 2.5);
    EXPECT_EQ(o.commandLog, "/tmp/x.jsonl");
}

TEST(CamcorderSimulationFile, ACamcorderWithoutOptionsZoomsAndTheTransportModesAreNamed) {
    const CamcorderOptions defaults;
    const auto plain = Parse(std::string("{\"devices\": [") + Camcorder("sim:dv", "") + "]}");
    EXPECT_TRUE(plain.at(0).camcorder.zoomCapability);
    // Compared with a default-constructed options object, so the test holds whatever the default
    // mode is.
    EXPECT_EQ(plain.at(0).camcorder.transportMode, defaults.transportMode);
    const std::pair<const char*, std::int32_t> modes[] = {
        {"stop", ED_MODE_STOP},     {"play", ED_MODE_PLAY},     {"play_pause", ED_MODE_FREEZE},
        {"record", ED_MODE_RECORD}, {"record_pause", ED_MODE_RECORD_FREEZE},
        {"fast_forward", ED_MODE_FF}, {"rewind", ED_MODE_REW},
    };
    for (const auto& [name, mode] : modes) {
        const auto d = Parse(std::string("{\"devices\": [") +
                             Camcorder("sim:dv", std::string(R"({"transport_mode": ")") + name + "\"}") + "]}");
        EXPECT_EQ(d.at(0).camcorder.transportMode, mode) << name;
    }
}

TEST(CamcorderSimulationFile, BadCamcorderOptionsRefuseTheWholeFile) {
    const char* bad[] = {
        R"("x")",
        R"({"zoom_capability": 1})",
        R"({"zoom": {"min": 5, "max": 1}})",
        R"({"zoom": {"min": 0, "max": 10, "position": 11}})",
        R"({"zoom": {"speed": -1}})",
        R"({"focus": {"max": 2000000}})",
        R"({"focus": []})",
        R"({"transport_mode": "eject"})",
        R"({"not_implemented": [256]})",
        R"({"not_implemented": [-1]})",
        R"({"not_implemented": "C4"})",
        R"({"magnification": 0.5})",
        R"({"magnification": 100})",
        R"({"command_log": 3})",
    };
    for (const char* options : bad) EXPECT_FALSE(Error(std::string("{\"devices\": [") + Camcorder("sim:dv", options) + "]}").empty());
    // The options belong to camcorders only.
    EXPECT_EQ(Error(std::string(R"({"devices": [{"kind": "webcam", )") + kDvCapability + R"(, "camcorder": {}}]})"),
              "devices[0]: camcorder options need kind dv_camcorder");
}

TEST_F(SimulatedCamcorderDevice, EveryFilterOfOneCamcorderSteersTheSameCamcorder) {
    // At 1000 units a second the zoom moves one unit per millisecond, so positions below can be
    // read as times.
    auto provider = Install(Camcorder("sim:dv", R"({"zoom": {"speed": 1000}})"));
    auto camcorder = provider->Camcorder("sim:dv");
    ASSERT_TRUE(camcorder);
    std::atomic<std::uint32_t> now{0};
    camcorder->SetClock([&] { return now.load(); });

    ComPtr<IMoniker> moniker = FirstMoniker();
    ASSERT_TRUE(moniker);
    // Two filters are bound from one moniker and must end up at the same camcorder.
    ComPtr<IBaseFilter> first = Bind(moniker.get()), second = Bind(moniker.get());
    auto a = first.As<IAMExtTransport>(), b = second.As<IAMExtTransport>();
    ASSERT_TRUE(a && b);
    std::uint8_t tele[4] = {0x00, 0x38, 0xC4, 0x3F}, stop[4] = {0x00, 0x38, 0xC4, 0x60};
    std::int32_t length = 4;
    EXPECT_EQ(a->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, tele), S_OK);
    // The answer overwrites the command in place, so each command has a buffer of its own.
    EXPECT_EQ(tele[0], kRespAccepted);
    now = 300;
    // The transport outlives the filter that handed it out.
    first.Reset();
    length = 4;
    EXPECT_EQ(b->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, stop), S_OK);
    now = 900;
    // The zoom ran from 0 to 300 ms and was stopped through the other filter, so it stays at 300
    // although the clock has gone on to 900.
    EXPECT_EQ(camcorder->ZoomPosition(), 300);
    // Sent through the transport whose filter was released above, and read back through the other
    // one.
    ASSERT_EQ(a->put_Mode(ED_MODE_RECORD), S_OK);
    std::int32_t mode = 0;
    ASSERT_EQ(b->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, ED_MODE_RECORD);
    // Zoom, stop, record and the state query behind get_Mode: one shared log holds the commands of
    // both transports.
    EXPECT_EQ(camcorder->Commands().size(), 4u);
}

TEST_F(SimulatedCamcorderDevice, WebcamsHaveNoTransportAndNoCamcorder) {
    auto provider = Install(std::string(R"({"kind": "webcam", "device_path": "sim:usb", )") + kDvCapability + "}");
    // The lookup by device path gives nothing for a webcam, although the device itself is
    // installed and can be bound.
    EXPECT_FALSE(provider->Camcorder("sim:usb"));
    ComPtr<IMoniker> moniker = FirstMoniker();
    ASSERT_TRUE(moniker);
    EXPECT_FALSE(Bind(moniker.get()).As<IAMExtTransport>());
}

TEST_F(SimulatedCamcorderDevice, ThePictureFollowsTheOpticalZoom) {
    auto provider = Install(Camcorder("sim:dv", R"({"zoom": {"min": 0, "max": 100, "speed": 100}, "magnification": 4})"));
    auto camcorder = provider->Camcorder("sim:dv");
    std::atomic<std::uint32_t> now{0};
    camcorder->SetClock([&] { return now.load(); });

    // The graph's window messages go to a function that drops them and reports success, so the
    // test needs no window.
    ComPtr<IGraphBuilder> graph(new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; }));
    ComPtr<IBaseFilter> camera = Bind(FirstMoniker().get());
    ComPtr<IBaseFilter> renderer(new CVideoRenderer());
    graph->AddFilter(camera.get(), "Capture Device");
    graph->AddFilter(renderer.get(), "Video Renderer");
    std::vector<ComPtr<IPin>> out, in;
    camera->EnumPins(&out);
    renderer->EnumPins(&in);
    ASSERT_EQ(graph->Connect(out.at(0).get(), in.at(0).get()), S_OK);
    auto tap = renderer.As<IVideoFrameTap>();
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);

    // Row 2 lies below the centre, clear of the border, the counter and the arrow.
    const auto blackInLatest = [&] {
        // Gives -1 when there is no frame yet, a value that no count of pixels can equal.
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        return tap->GetLatestFrame(&pixels, &w, &h) ? BlackInRow(pixels, w, 2) : -1;
    };
    // The clock stands at 0 here, so these frames show the unzoomed picture.
    ASSERT_TRUE(test::WaitUntil([&] { return tap->FramesReceived() >= 2; }, kWaitMs));
    EXPECT_EQ(blackInLatest(), 2);

    // Zoom to the tele end through a filter of its own, as the pan/tilt/zoom layer does.
    auto transport = Bind(FirstMoniker().get()).As<IAMExtTransport>();
    std::uint8_t tele[4] = {0x00, 0x38, 0xC4, 0x3F};
    std::int32_t length = 4;
    ASSERT_EQ(transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, tele), S_OK);
    // 5 seconds at 100 units a second would be 500, so the zoom is held at its maximum of 100,
    // where the magnification is 4.
    now = 5000;
    const std::uint64_t seen = tap->FramesReceived();
    // Two more frames are awaited because one may have been under way when the clock moved and
    // still show the old zoom.
    ASSERT_TRUE(test::WaitUntil([&] { return tap->FramesReceived() >= seen + 2; }, kWaitMs));
    // The bar of two pixels at a magnification of 4.
    EXPECT_EQ(blackInLatest(), 8);
    graph.As<IMediaControl>()->Stop();
}
