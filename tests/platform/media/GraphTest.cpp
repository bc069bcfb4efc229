#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/media/CFilterGraph.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/TestFilters.h"
#include "platform/media/TestPictures.h"
#include "support/GraphFilterNames.h"

using namespace platform;

namespace {

constexpr int kWidth = 64, kHeight = 48;

using test::FilterNames;

// Pin `n` of a filter, counted from 0 in the order EnumPins gives; an index that does not exist
// throws instead of returning null.
ComPtr<IPin> PinOf(IBaseFilter* filter, int n) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    return pins.at(static_cast<std::size_t>(n));
}

// A graph holding one source and one renderer, not connected yet, so that each test chooses how to
// join them.
struct Rig {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    // A plain pointer to the same object as sourceFilter, kept because Push is reached through the
    // concrete class. It is valid as long as sourceFilter holds the filter.
    test::PushSource* source;
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<IBaseFilter> renderer;

    explicit Rig(const AM_MEDIA_TYPE& offered) {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.AsVoidOut()),
                  S_OK);
        control = graph.As<IMediaControl>();
        source = new test::PushSource({offered});
        sourceFilter = source;
        EXPECT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   renderer.AsVoidOut()),
                  S_OK);
        EXPECT_EQ(graph->AddFilter(sourceFilter.get(), "Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(renderer.get(), "Video Renderer"), S_OK);
    }
    ~Rig() {
        // Stops the graph before the members release the filters, also when a failed assertion
        // left the test early. `control` is empty if the graph could not be made.
        if (control) control->Stop();
    }
};

}  // namespace

// The parameter is the media subtype the source offers.
class ConverterChain : public ::testing::TestWithParam<GUID> {};

// Each camera format reaches a 24-bit RGB input through the converter the
// graph inserts, upright (rows bottom-up) and in the right colours; YUY2
// connects straight and is converted when the frame is read.
TEST_P(ConverterChain, ConnectInsertsAConverterAndThePictureArrivesBottomUp) {
    const GUID subtype = GetParam();
    AM_MEDIA_TYPE offered = MakeVideoType(subtype, kWidth, kHeight, 333333);
    const std::vector<std::uint8_t> frame = test::Encode(subtype, test::RedOverBlueTopDown(kWidth, kHeight), kWidth, kHeight);
    if (subtype == MEDIASUBTYPE_MJPG) offered.lSampleSize = static_cast<std::uint32_t>(frame.size());
    Rig rig(offered);

    const bool direct = subtype == MEDIASUBTYPE_YUY2;
    EXPECT_EQ(rig.graph->ConnectDirect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get(), nullptr),
              direct ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
    if (!direct) {
        ASSERT_EQ(rig.graph->Connect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get()), S_OK);
        const std::vector<std::string> names = FilterNames(rig.graph.get());
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[2], subtype == MEDIASUBTYPE_MJPG ? "MJPEG Decompressor" : "Color Space Converter");
    }

    ASSERT_EQ(rig.control->Run(), S_OK);
    ASSERT_EQ(rig.source->Pin().Push(frame), S_OK);

    ComPtr<IVideoFrameTap> tap = rig.renderer.As<IVideoFrameTap>();
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(tap->GetLatestFrame(&pixels, &w, &h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 3);
    auto pixel = [&](int x, int rowFromBottom) { return &pixels[(static_cast<std::size_t>(rowFromBottom) * kWidth + x) * 3]; };
    const std::uint8_t* bottom = pixel(kWidth / 2, 2);
    const std::uint8_t* top = pixel(kWidth / 2, kHeight - 3);
    EXPECT_GT(bottom[0], 200) << "bottom of the picture is blue";
    EXPECT_LT(bottom[2], 60);
    EXPECT_GT(top[2], 200) << "top of the picture is red";
    EXPECT_LT(top[0], 60);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConverterChain,
                         ::testing::Values(MEDIASUBTYPE_YUY2, MEDIASUBTYPE_NV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_MJPG),
                         [](const auto& info) {
                             // Turns the subtype into a readable test name, since gtest allows
                             // only letters, digits and underscores there.
                             const GUID& g = info.param;
                             return g == MEDIASUBTYPE_YUY2 ? "YUY2" : g == MEDIASUBTYPE_NV12 ? "NV12"
                                                                  : g == MEDIASUBTYPE_I420   ? "I420"
                                                                                             : "MJPG";
                         });

TEST(Graph, AFormatNothingConvertsFailsAndLeavesNoConverterBehind) {
    Rig rig(MakeVideoType(MEDIASUBTYPE_dvsd, kWidth, kHeight, 333333));
    EXPECT_EQ(rig.graph->Connect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get()),
              VFW_E_CANNOT_CONNECT);
    // Compares the full list, so a converter that was tried and left in the graph would show up.
    EXPECT_EQ(FilterNames(rig.graph.get()), (std::vector<std::string>{"Source", "Video Renderer"}));
    ComPtr<IPin> peer;
    EXPECT_EQ(PinOf(rig.sourceFilter.get(), 0)->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
}

TEST(Graph, StoppedSinksRefuseSamplesAndRunningAgainNeedsNoReconnection) {
    Rig rig(MakeVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 333333));
    ASSERT_EQ(rig.graph->Connect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get()), S_OK);
    EXPECT_EQ(FilterNames(rig.graph.get()).size(), 2u) << "same type: no converter";
    const std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3, 9);
    ComPtr<IVideoFrameTap> tap = rig.renderer.As<IVideoFrameTap>();

    ASSERT_EQ(rig.control->Run(), S_OK);
    EXPECT_EQ(rig.source->Pin().Push(frame), S_OK);
    ASSERT_EQ(rig.control->Stop(), S_OK);
    // After Stop the push fails as it does on a decommitted allocator; the Run below makes it work
    // again over the same connection.
    EXPECT_EQ(rig.source->Pin().Push(frame), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(rig.control->Run(), S_OK);
    EXPECT_EQ(rig.source->Pin().Push(frame), S_OK);
    // Two frames out of three pushes: the one refused while stopped was not counted.
    EXPECT_EQ(tap->FramesReceived(), 2u);

    // Set to a value that is no state, so GetState must really write it.
    OAFilterState state = -1;
    EXPECT_EQ(rig.control->GetState(100, &state), S_OK);
    EXPECT_EQ(state, State_Running);
}

TEST(Graph, MembershipNamesAndRemoval) {
    Rig rig(MakeVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 333333));
    ASSERT_EQ(rig.graph->Connect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get()), S_OK);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(rig.graph->FindFilterByName("Video Renderer", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.get(), rig.renderer.get());
    // A filter can be in the graph only once, whatever name it is given.
    EXPECT_EQ(rig.graph->AddFilter(rig.renderer.get(), "again"), E_INVALIDARG);

    // A second filter under a taken name gets a name of its own.
    ComPtr<IBaseFilter> other;
    CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, other.AsVoidOut());
    // This is a success code: the filter was added, only under a changed name.
    EXPECT_EQ(rig.graph->AddFilter(other.get(), "Video Renderer"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(FilterNames(rig.graph.get()).back(), "Video Renderer 1");

    // Removing a connected filter breaks both ends of its connection.
    EXPECT_EQ(rig.graph->RemoveFilter(rig.renderer.get()), S_OK);
    ComPtr<IPin> peer;
    EXPECT_EQ(PinOf(rig.sourceFilter.get(), 0)->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(PinOf(rig.renderer.get(), 0)->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
    FILTER_INFO info;
    rig.renderer->QueryFilterInfo(&info);
    // After removal the renderer must no longer point back to the graph.
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST(Graph, PinsRefuseToConnectOrDisconnectWhileRunning) {
    Rig rig(MakeVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 333333));
    // Both ends use the same RGB type here, so the direct connection works without a converter.
    ASSERT_EQ(rig.graph->ConnectDirect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get(), nullptr), S_OK);
    EXPECT_EQ(rig.graph->ConnectDirect(PinOf(rig.sourceFilter.get(), 0).get(), PinOf(rig.renderer.get(), 0).get(), nullptr),
              VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(rig.control->Run(), S_OK);
    // Either end may be named to Disconnect; while running, the call is refused and the connection
    // stays.
    EXPECT_EQ(rig.graph->Disconnect(PinOf(rig.renderer.get(), 0).get()), VFW_E_NOT_STOPPED);
    // Two inputs never connect.
    EXPECT_EQ(rig.graph->ConnectDirect(PinOf(rig.renderer.get(), 0).get(), PinOf(rig.renderer.get(), 0).get(), nullptr),
              VFW_E_NOT_STOPPED);
    rig.control->Stop();
    // The same call answered VFW_E_NOT_STOPPED a moment ago: the running state is checked before
    // the directions, so the graph must be stopped to see this error.
    EXPECT_EQ(rig.graph->ConnectDirect(PinOf(rig.renderer.get(), 0).get(), PinOf(rig.renderer.get(), 0).get(), nullptr),
              VFW_E_INVALID_DIRECTION);
}

TEST(CoCreate, UnknownClassesAggregationAndReplacedFactories) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.AsVoidOut()),
              REGDB_E_CLASSNOTREG);
    ComPtr<IGraphBuilder> outer;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, outer.AsVoidOut());
    // A non-null outer object asks for aggregation, which this class does not offer.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, outer.get(), CLSCTX_INPROC_SERVER, IID_IGraphBuilder, object.AsVoidOut()),
              CLASS_E_NOAGGREGATION);
    // The class is known, but its object lacks the interface that was asked for, which is a
    // different error from an unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoWindow, object.AsVoidOut()),
              E_NOINTERFACE);

    // A factory may return null; creation must then fail instead of using the pointer.
    SetClassFactory(CLSID_SystemDeviceEnum, [] { return static_cast<IUnknown*>(nullptr); });
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                        object.AsVoidOut())));
    // An empty function removes the replacement, and the class can be created as usual again.
    SetClassFactory(CLSID_SystemDeviceEnum, {});
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               object.AsVoidOut()),
              S_OK);
}
