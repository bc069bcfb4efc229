// The virtual camera's filter in a graph: which pictures its pin takes, that
// the connection needs the program's admission, that every delivered frame
// reaches the readers unchanged, and its listing among the video inputs.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/media/CoCreateInstance.h"
#include "platform/media/ICreateDevEnum.h"
#include "platform/media/IEnumMoniker.h"
#include "platform/media/IGraphBuilder.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IPropertyBag.h"
#include "platform/media/IStillPicture.h"
#include "platform/media/TestFilters.h"
#include "platform/testing/CFakeV4l2System.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/VcamTestSupport.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "platform/vcam/filter/CVcamFilter.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::vcam;
using namespace vcamtest;

namespace {

// A full picture is 64 * 48 * 3 = 9216 bytes.
constexpr int kWidth = 64, kHeight = 48;

// Returns the filter's first pin with a reference of its own; at(0) throws if the filter has none.
ComPtr<IPin> PinOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    return pins.at(0);
}

// Builds a graph with a push source and the camera's filter, left unconnected so that each test
// chooses when to connect. The raw pointers source and vcam reach the concrete classes, while the
// ComPtr beside each holds the reference; never delete through the raw ones.
class CVcamFilterTest : public InstalledCameraTest {
protected:
    void SetUp() override {
        // Must come first: it fills in camera, whose segmentName the filter is built with.
        InstalledCameraTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.AsVoidOut()),
                  S_OK);
        // The interval is in units of 100 ns, so 333333 is about 30 frames a second.
        source = new test::PushSource({MakeVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 333333)});
        sourceFilter = source;
        vcam = new CVcamFilter(camera.segmentName);
        vcamFilter = vcam;
        ASSERT_EQ(graph->AddFilter(sourceFilter.get(), "Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(vcamFilter.get(), "CamSplitter"), S_OK);
    }
    void TearDown() override {
        // Streaming stops before the base class removes the camera beneath the filter.
        if (auto control = graph.As<IMediaControl>()) control->Stop();
        InstalledCameraTest::TearDown();
    }
    // The null media type leaves the choice to the pins, and the source offers just one. The
    // temporary pins live until the call returns, so the raw pointers stay valid.
    HRESULT Connect() { return graph->ConnectDirect(PinOf(sourceFilter.get()).get(), PinOf(vcamFilter.get()).get(), nullptr); }

    ComPtr<IGraphBuilder> graph;
    test::PushSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    CVcamFilter* vcam = nullptr;
    ComPtr<IBaseFilter> vcamFilter;
};

TEST_F(CVcamFilterTest, ThePinTakes24BitRgbBottomUpOrYuy2UpTo1920By1080) {
    struct Case {
        GUID subtype;
        int width, height;
        bool accepted;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_RGB24, 320, 240, true},    {MEDIASUBTYPE_RGB24, 160, 120, true},
        {MEDIASUBTYPE_RGB24, 1920, 1080, true},  {MEDIASUBTYPE_RGB24, 1921, 1080, false},
        {MEDIASUBTYPE_RGB24, 1920, 1081, false}, {MEDIASUBTYPE_RGB24, 320, -240, false},
        {MEDIASUBTYPE_RGB32, 320, 240, false},   {MEDIASUBTYPE_YUY2, 320, 240, true},
        {MEDIASUBTYPE_YUY2, 321, 240, false},    {MEDIASUBTYPE_YUY2, 1922, 1080, false},
    };
    for (const Case& c : cases) {
        const AM_MEDIA_TYPE mt = MakeVideoType(c.subtype, c.width, c.height, 333333);
        EXPECT_EQ(vcam->InputPin()->CheckMediaType(&mt) == S_OK, c.accepted) << c.width << "x" << c.height;
    }
}

TEST_F(CVcamFilterTest, TheConnectionNeedsTheAdmissionAndFramesReachTheReaders) {
    // The graph reports only a general failure; LastOpenError on the pin tells that the closed
    // admission caused it.
    EXPECT_EQ(Connect(), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(vcam->InputPin()->LastOpenError(), VcamError::NotAdmitted);
    EXPECT_FALSE(vcam->InputPin()->IsConnected());

    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);

    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    std::vector<std::uint8_t> picture(kWidth * kHeight * 3);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    for (std::uint64_t n = 1; n <= 3; ++n) {
        // Byte 0 is n and byte 1 is 2n, so the frames begin 1, 2, then 2, 4, then 3, 6, and a
        // stale picture cannot pass for the new one.
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * n + n);
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(n) * 333333;
        ASSERT_EQ(source->Pin().Push(picture, start), S_OK);
        // Asks for what follows frame n - 1; getting sequence n shows that one sample makes one
        // frame.
        ASSERT_EQ(reader->ReadNext(n - 1, 10000, &pixels, &info), VcamError::None);
        EXPECT_EQ(info.sequence, n);
        // The sample's time and the connection's frame interval travel with the frame.
        EXPECT_EQ(info.captureTime, start);
        EXPECT_EQ(info.frameInterval, 333333);
        EXPECT_EQ(info.width, static_cast<std::uint32_t>(kWidth));
        EXPECT_EQ(info.height, static_cast<std::uint32_t>(kHeight));
        EXPECT_EQ(pixels, picture);
    }
    // A short sample is dropped, never shown as a partial picture.
    ASSERT_EQ(source->Pin().Push(std::vector<std::uint8_t>(100, 1)), S_OK);
    // 100 bytes fall short of the 9216 needed, so no frame 4 appears. Push still answers S_OK: the
    // drop is not an error to the source.
    EXPECT_EQ(reader->ReadNext(3, 50, &pixels, &info), VcamError::TimedOut);

    // While connected the filter is the one writer; disconnecting lets another in.
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    // With the admission open again, a refusal can only mean that the writer's place is taken, not
    // NotAdmitted.
    std::unique_ptr<VcamWriter> other;
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &other), VcamError::WriterBusy);
    // Filters have to be stopped before their pins can be disconnected.
    ASSERT_EQ(graph.As<IMediaControl>()->Stop(), S_OK);
    ASSERT_EQ(graph->Disconnect(PinOf(vcamFilter.get()).get()), S_OK);
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &other), VcamError::None);
}

TEST_F(CVcamFilterTest, AStillPictureReachesTheReadersWhileTheGraphIsStopped) {
    ComPtr<IStillPicture> still = vcamFilter.As<IStillPicture>();
    ASSERT_TRUE(still);
    std::vector<std::uint8_t> picture(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(still->ShowStill(picture.data(), kWidth, kHeight), VFW_E_NOT_CONNECTED);

    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    EXPECT_EQ(still->ShowStill(picture.data(), kWidth + 2, kHeight), E_INVALIDARG);
    // Stopped, as a graph whose camera is gone: the picture goes out all the same, every time it is given.
    for (std::uint64_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(still->ShowStill(picture.data(), kWidth, kHeight), S_OK);
        std::vector<std::uint8_t> pixels;
        FrameInfo info;
        ASSERT_EQ(reader->ReadNext(n - 1, 10000, &pixels, &info), VcamError::None);
        EXPECT_EQ(info.sequence, n);
        EXPECT_EQ(pixels, picture);
    }
}

TEST_F(CVcamFilterTest, WithoutAReaderOnlyARecentFrameIsStoredAndAReaderGetsEveryOne) {
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    std::vector<std::uint8_t> picture(kWidth * kHeight * 3, 7);
    constexpr int kPushes = 10;
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < kPushes; ++n) ASSERT_EQ(source->Pin().Push(picture), S_OK);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None) << "the first frame is always stored";
    EXPECT_LE(info.sequence, static_cast<std::uint64_t>(1 + elapsedMs / kUnreadFrameIntervalMs + 1));
    EXPECT_LT(info.sequence, static_cast<std::uint64_t>(kPushes)) << "unread frames were stored one by one";

    const std::uint64_t before = info.sequence;
    for (int n = 0; n < 3; ++n) ASSERT_EQ(source->Pin().Push(picture), S_OK);
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, before + 3) << "with a reader attached every frame is stored";
}

TEST_F(CVcamFilterTest, TheConnectionAlsoFeedsTheLoopbackDeviceAndCountsItsReaders) {
    auto system = std::make_shared<platform::testing::CFakeV4l2System>();
    system->Add("/dev/video10", "Vistrelo").otherOpeners = 1;
    v4l2::SetV4l2System(system);
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    const std::vector<std::uint8_t> white(kWidth * kHeight * 3, 255);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            source->Pin().Push(white);
            return system->FrameCount("/dev/video10") > 0;
        },
        10000));
    const auto device = system->Device("/dev/video10");
    EXPECT_EQ(device.format.width, static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(device.format.height, static_cast<std::uint32_t>(kHeight));
    EXPECT_NEAR(device.frames.at(0).at(0), 235, 2);  // white's Y

    // The in-use query sees the application on the loopback device.
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    ASSERT_TRUE(test::WaitUntil([&] { return segment->LoopbackReaders() == 1; }, 10000));

    ASSERT_EQ(graph.As<IMediaControl>()->Stop(), S_OK);
    ASSERT_EQ(graph->Disconnect(PinOf(vcamFilter.get()).get()), S_OK);
    EXPECT_EQ(system->OpenDescriptors(), 0u);
    EXPECT_EQ(segment->LoopbackReaders(), 0u);
    v4l2::SetV4l2System(nullptr);
}

// Walks the video input category as an application would and returns a FriendlyName and DevicePath
// pair per device, checking on the way that each one binds to a filter with a single pin.
std::vector<std::pair<std::string, std::string>> ListVideoInputs() {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.AsVoidOut()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    std::vector<std::pair<std::string, std::string>> found;
    // An empty category answers S_FALSE and gives no enumerator, so anything but S_OK must return
    // before monikers is used.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
        return found;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut()) != S_OK) continue;
        VARIANT name, path, vfw;
        // The type wanted from Read is set in each VARIANT beforehand.
        name.vt = path.vt = VT_BSTR;
        vfw.vt = VT_I4;
        EXPECT_EQ(bag->Read("FriendlyName", &name, nullptr), S_OK);
        EXPECT_EQ(bag->Read("DevicePath", &path, nullptr), S_OK);
        // The device has no such property, so the read must fail rather than return an index.
        EXPECT_EQ(bag->Read("VFWIndex", &vfw, nullptr), E_INVALIDARG);
        found.emplace_back(name.bstrVal, path.bstrVal);
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), S_OK);
        std::vector<ComPtr<IPin>> pins;
        filter->EnumPins(&pins);
        EXPECT_EQ(pins.size(), 1u);
    }
    return found;
}

// Uses plain TEST because the list has to be seen empty before the camera is installed, which the
// fixture would already have done.
TEST(CVcamDeviceProvider, VistreloIsAVideoInputExactlyWhileInstalled) {
    InstallVcamDeviceProvider();
    InstallVcamDeviceProvider();  // once per process, however often asked
    EXPECT_TRUE(ListVideoInputs().empty());
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    const auto inputs = ListVideoInputs();
    // One entry also shows that the second provider call did not list the camera twice.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].first, "Vistrelo");
    EXPECT_EQ(inputs[0].second, "vcam:" + SegmentNameForUser());
    ASSERT_EQ(RemoveVirtualCamera(), VcamError::None);
    EXPECT_TRUE(ListVideoInputs().empty());
}

}  // namespace
