#include "video/CDump.h"

#include <gtest/gtest.h>

#include "platform/media/CFilterGraph.h"
#include "platform/media/IMediaPosition.h"
#include "platform/media/IVideoWindow.h"
#include "platform/media/TestFilters.h"
#include "video/CTee.h"

using namespace platform;

namespace {

// Positions follow the order in which the filter enumerates its pins. `at` throws on a position
// that does not exist, and the returned pointer carries its own reference, so it stays valid after
// the local vector is gone.
ComPtr<IPin> PinOf(IBaseFilter* f, int n) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    return pins.at(static_cast<std::size_t>(n));
}

// `hr` starts as a failure, so the check passes only if the constructor itself writes S_OK.
ComPtr<CDump> MakeDump() {
    HRESULT hr = E_FAIL;
    ComPtr<CDump> dump(new CDump(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    return dump;
}

}  // namespace

TEST(CDump, TakesOnlyTheCroppersRgb24OrYuy2) {
    struct Case {
        const char* what;
        AM_MEDIA_TYPE mt;
        HRESULT expected;
    };
    AM_MEDIA_TYPE rgb24 = MakeVideoType(MEDIASUBTYPE_RGB24, 320, 240, 0);
    AM_MEDIA_TYPE wrongBits = rgb24;
    wrongBits.VideoInfo()->bmiHeader.biBitCount = 32;
    AM_MEDIA_TYPE info2 = rgb24;
    info2.formattype = FORMAT_VideoInfo2;
    AM_MEDIA_TYPE notVideo = rgb24;
    notVideo.majortype = MEDIATYPE_Interleaved;
    const Case cases[] = {
        {"24-bit RGB", rgb24, S_OK},
        {"32-bit RGB", MakeVideoType(MEDIASUBTYPE_RGB32, 320, 240, 0), S_FALSE},
        {"24-bit subtype, header says 32", wrongBits, S_FALSE},
        {"YUY2", MakeVideoType(MEDIASUBTYPE_YUY2, 320, 240, 0), S_OK},
        {"YUY2 of an odd width", MakeVideoType(MEDIASUBTYPE_YUY2, 321, 240, 0), S_FALSE},
        {"second video-info block", info2, S_FALSE},
        {"not video", notVideo, S_FALSE},
    };
    ComPtr<CDump> dump = MakeDump();
    ComPtr<IPin> pin = PinOf(dump->Filter(), 0);
    for (const Case& c : cases) EXPECT_EQ(pin->QueryAccept(&c.mt), c.expected) << c.what;
}

TEST(CDump, ARefusedTypeFailsTheDirectConnection) {
    ComPtr<IGraphBuilder> graph(new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; }));
    auto* source = new test::PushSource({MakeVideoType(MEDIASUBTYPE_RGB32, 320, 240, 0)});
    ComPtr<IBaseFilter> keep(source);
    ComPtr<CDump> dump = MakeDump();
    graph->AddFilter(source, "Source");
    graph->AddFilter(dump->Filter(), "24bit Color Acceptor");
    EXPECT_TRUE(FAILED(graph->ConnectDirect(PinOf(source, 0).get(), PinOf(dump->Filter(), 0).get(), nullptr)));
}

TEST(CDump, DiscardsSamplesOnlyWhileRunningAndRunsAgainWithoutReconnecting) {
    ComPtr<IGraphBuilder> graph(new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; }));
    auto* source = new test::PushSource({MakeVideoType(MEDIASUBTYPE_RGB24, 32, 24, 0)});
    // `source` stays a raw pointer because Pin().Push is not part of IBaseFilter; `keep` holds the
    // reference that keeps it valid.
    ComPtr<IBaseFilter> keep(source);
    HRESULT hr;
    ComPtr<IBaseFilter> tee(new CTee(nullptr, nullptr, &hr));
    ComPtr<CDump> dump = MakeDump();
    graph->AddFilter(source, "Source");
    graph->AddFilter(tee.get(), "Tee");
    graph->AddFilter(dump->Filter(), "24bit Color Acceptor");
    // The tee's input has to be connected before its output, because an output refuses connections
    // until the input has a type.
    ASSERT_EQ(graph->ConnectDirect(PinOf(source, 0).get(), PinOf(tee.get(), 0).get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(tee.get(), 1).get(), PinOf(dump->Filter(), 0).get(), nullptr), S_OK);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    // One 32 x 24 frame at 3 bytes a pixel is 2304 bytes. A row takes 96 bytes, already a multiple
    // of 4, so no padding is added.
    const std::vector<std::uint8_t> frame(32 * 24 * 3, 5);

    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(source->Pin().Push(frame), S_OK);
    EXPECT_EQ(dump->SamplesReceived(), 1u);
    control->Stop();
    // The push fails while the graph is stopped, and the counter staying at 1 shows that the frame
    // was not taken.
    EXPECT_TRUE(FAILED(source->Pin().Push(frame)));
    EXPECT_EQ(dump->SamplesReceived(), 1u);
    // No pin is connected again here; the count going from 1 to 2 also shows that stopping does
    // not reset it.
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(source->Pin().Push(frame), S_OK);
    EXPECT_EQ(dump->SamplesReceived(), 2u);
    control->Stop();
}

TEST(CDump, InterfacesComeFromTheFilterAndOnePassThrough) {
    ComPtr<CDump> dump = MakeDump();
    ComPtr<IBaseFilter> filter = dump.As<IBaseFilter>();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter.get(), dump->Filter());
    EXPECT_TRUE(dump.As<IMediaFilter>());
    ComPtr<IMediaSeeking> a = dump.As<IMediaSeeking>();
    ComPtr<IMediaSeeking> b = filter.As<IMediaSeeking>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get()) << "the pass-through is made once";
    REFERENCE_TIME position;
    EXPECT_EQ(a->GetCurrentPosition(&position), VFW_E_NOT_CONNECTED);
    // The older position interface comes from the same pass-through.
    ComPtr<IMediaPosition> older = filter.As<IMediaPosition>();
    ASSERT_TRUE(older);
    EXPECT_TRUE(a.As<IMediaPosition>());
    REFTIME seconds = -1;
    EXPECT_EQ(older->get_CurrentPosition(&seconds), VFW_E_NOT_CONNECTED);
    // Dropped now so that no reference through this interface is left when the end of the test
    // checks what the pin alone keeps alive.
    older.Reset();
    EXPECT_FALSE(dump.As<IVideoWindow>());

    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    ASSERT_EQ(pins.size(), 1u);
    std::string id;
    pins[0]->QueryId(&id);
    EXPECT_EQ(id, "Input");
    EXPECT_EQ(QueryAs<IMemInputPin>(pins[0].get())->ReceiveCanBlock(), S_FALSE);
    EXPECT_EQ(pins[0]->NewSegment(0, 100, 1.0), S_OK);

    // The pin alone keeps the whole sink alive.
    ComPtr<IPin> pin = pins[0];
    pins.clear();
    filter.Reset();
    a.Reset();
    b.Reset();
    dump.Reset();
    EXPECT_EQ(pin->QueryId(&id), S_OK);
}
