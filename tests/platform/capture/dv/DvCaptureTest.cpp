#include <gtest/gtest.h>
#include <libdv/dv.h>

#include <cstdlib>

#include "platform/capture/dv/CDvCamera.h"
#include "platform/capture/dv/CDvDeviceProvider.h"
#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IMediaEventEx.h"
#include "platform/media/IPropertyBag.h"
#include "platform/media/MediaGuids.h"
#include "platform/testing/CFakeDvBus.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::capture::dv;
using platform::testing::CFakeDvBus;

namespace {

constexpr int kWaitMs = 10000;
// The leading zeros are of use: they show that the device path is padded to 16 hexadecimal digits.
constexpr std::uint64_t kGuid = 0x0080880340c0ffeeULL;

// A real DV frame, made with libdv's encoder: the upper half red, the lower half blue.
std::vector<std::uint8_t> EncodedFrame(DvSystem system) {
    const int w = kDvWidth, h = FrameHeight(system);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row)  // top row first, red, green, blue
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(row) * w + x) * 3];
            // With the 480 rows of NTSC, rows 0 to 239 are red and rows 240 to 479 blue. Two
            // different halves make a flipped picture visible, and red against blue makes swapped
            // channels visible.
            px[0] = row < h / 2 ? 255 : 0;
            px[1] = 0;
            px[2] = row < h / 2 ? 0 : 255;
        }
    dv_encoder_t* encoder = dv_encoder_new(0, 0, 0);
    // This has to agree with the buffer size below, since both follow from the system. A PAL frame
    // is longer than an NTSC one, so a PAL encode into an NTSC buffer would write past its end.
    encoder->isPAL = system == DvSystem::Pal;
    encoder->is16x9 = 0;
    encoder->vlc_encode_passes = 3;
    encoder->static_qno = 0;
    encoder->force_dct = DV_DCT_AUTO;
    std::vector<std::uint8_t> frame(FrameBytes(system));
    // For interleaved RGB libdv reads the first plane pointer only, so the other two stay null.
    std::uint8_t* planes[3] = {rgb.data(), nullptr, nullptr};
    dv_encode_full_frame(encoder, planes, e_dv_color_rgb, frame.data());
    dv_encoder_free(encoder);
    return frame;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    return pins.at(0);
}

// Returns the named property as text. A moniker without a property bag and a failed read both give
// an empty string, so a missing property shows up as a failed comparison in the test.
std::string Read(IMoniker* moniker, const char* name) {
    ComPtr<IPropertyBag> bag;
    moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoidOut());
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    return bag && SUCCEEDED(bag->Read(name, &v, nullptr)) ? v.bstrVal : std::string();
}

}  // namespace

TEST(DvFrame, TheHeaderBlockTellsTheSystem) {
    // The buffers are all zero but for bytes 0 and 3, so those two bytes and the length decide the
    // results in the table.
    std::vector<std::uint8_t> ntsc(kNtscFrameBytes, 0), pal(kPalFrameBytes, 0);
    // The top three bits of byte 0 hold the section type: 0x1F is 000 11111, a header, and 0x3F
    // further down is 001 11111, subcode.
    ntsc[0] = 0x1F;  // header section, sequence 0
    ntsc[3] = 0x3F;  // DSF clear: 525/60
    pal[0] = 0x1F;
    // DSF is the top bit of byte 3: 0xBF is 1011 1111 and has it set, 0x3F is 0011 1111 and has it
    // clear.
    pal[3] = 0xBF;   // DSF set: 625/50
    std::vector<std::uint8_t> subcode = ntsc;
    subcode[0] = 0x3F;  // a subcode section first: not the start of a frame
    const struct {
        const char* what;
        const std::vector<std::uint8_t>* frame;
        std::size_t size;
        DvSystem expected;
    } cases[] = {
        {"525/60", &ntsc, kNtscFrameBytes, DvSystem::Ntsc},
        {"625/50", &pal, kPalFrameBytes, DvSystem::Pal},
        {"625/50 cut to a 525/60 frame's length", &pal, kNtscFrameBytes, DvSystem::None},
        {"not a header block", &subcode, kNtscFrameBytes, DvSystem::None},
        {"shorter than one block", &ntsc, kDifBlockBytes - 1, DvSystem::None},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemOfFrame(c.frame->data(), c.size), c.expected) << c.what;
    // The same check on frames from a real encoder, so that the hand-made headers are not the only
    // proof.
    EXPECT_EQ(SystemOfFrame(EncodedFrame(DvSystem::Pal).data(), kPalFrameBytes), DvSystem::Pal);
    EXPECT_EQ(SystemOfFrame(EncodedFrame(DvSystem::Ntsc).data(), kNtscFrameBytes), DvSystem::Ntsc);
    EXPECT_EQ(SystemFromSignalMode(0x00), DvSystem::Ntsc);
    // Bit 0x80 alone turns the answer from NTSC to PAL, while 0x08 gives neither system.
    EXPECT_EQ(SystemFromSignalMode(0x80), DvSystem::Pal);
    EXPECT_EQ(SystemFromSignalMode(0x08), DvSystem::None) << "HD";
}

TEST(DvCapture, ACamcorderIsListedBindsAndLeavesTheBus) {
    auto bus = std::make_shared<CFakeDvBus>();
    bus->Add({0, 2, kGuid, "Sony DCR-TRV900", DvSystem::Ntsc});
    // The empty name makes this one fall back to kUnnamedCamcorder, and its PAL system shows in
    // the format size at the end.
    bus->Add({0, 3, kGuid + 1, "", DvSystem::Pal});
    CDvDeviceProvider provider(bus);
    std::vector<ComPtr<IMoniker>> monikers;
    provider.ListDevices(CLSID_VideoInputDeviceCategory, &monikers);
    ASSERT_EQ(monikers.size(), 2u);
    EXPECT_EQ(Read(monikers[0].get(), "FriendlyName"), "Sony DCR-TRV900");
    EXPECT_EQ(Read(monikers[0].get(), "DevicePath"), "dv:0080880340c0ffee");
    EXPECT_EQ(Read(monikers[1].get(), "FriendlyName"), kUnnamedCamcorder);
    std::vector<ComPtr<IMoniker>> audio;
    provider.ListDevices(CLSID_AudioInputDeviceCategory, &audio);
    EXPECT_TRUE(audio.empty());
    // The monikers were made while both camcorders were present. Binding looks at the bus again,
    // so the first one now fails although its moniker is still held, and the second is not
    // affected.
    bus->Unplug(kGuid);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), VFW_E_NOT_FOUND);
    ASSERT_EQ(monikers[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), S_OK);
    ComPtr<IAMStreamConfig> config = QueryAs<IAMStreamConfig>(FirstPin(filter.get()).get());
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(mt.VideoInfo()->bmiHeader.biHeight, 576) << "the PAL camcorder's size";
}

TEST(DvCapture, WholeFramesAreDecodedRightWayUpAndTheRestDropped) {
    auto bus = std::make_shared<CFakeDvBus>();
    bus->Add({0, 2, kGuid, "Camcorder", DvSystem::Ntsc});
    // The graph gets a message function that ignores its arguments and returns true, so the test
    // needs no window.
    ComPtr<IGraphBuilder> graph(new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; }));
    ComPtr<CDvCamera> camera(new CDvCamera(bus, bus->ListCamcorders().at(0)));
    ComPtr<IBaseFilter> renderer(new CVideoRenderer());
    graph->AddFilter(camera.get(), "Capture Device");
    graph->AddFilter(renderer.get(), "Video Renderer");
    // Only through the DV decoder: the camcorder offers nothing but DV.
    ASSERT_EQ(graph->Connect(FirstPin(camera.get()).get(), FirstPin(renderer.get()).get()), S_OK);
    ComPtr<IBaseFilter> decoder;
    // The test added only the camera and the renderer, so finding this filter shows that Connect
    // put the decoder in between by itself.
    EXPECT_EQ(graph->FindFilterByName("DV Video Decoder", decoder.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    ASSERT_TRUE(bus->Streaming());

    const std::vector<std::uint8_t> frame = EncodedFrame(DvSystem::Ntsc);
    // PushFrame returns true for frames the camera drops as well, so the counters tell what became
    // of them. The drop count is read right after the two pushes without waiting, which means the
    // camera has to judge a frame within the push.
    ASSERT_TRUE(bus->PushFrame(kGuid, frame, false));  // packets missing
    ASSERT_TRUE(bus->PushFrame(kGuid, EncodedFrame(DvSystem::Pal)));  // the other system
    EXPECT_EQ(camera->FramesDropped(), 2u);
    ASSERT_TRUE(bus->PushFrame(kGuid, frame));
    ComPtr<IVideoFrameTap> tap = renderer.As<IVideoFrameTap>();
    // Decoding and rendering may end after the push returns, so this waits for the frame instead
    // of reading the tap at once.
    ASSERT_TRUE(test::WaitUntil([&] { return tap->FramesReceived() >= 1; }, kWaitMs));
    EXPECT_EQ(camera->FramesSent(), 1u);
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(tap->GetLatestFrame(&pixels, &w, &h));
    ASSERT_EQ(w, 720);
    ASSERT_EQ(h, 480);
    // Row 10 from the bottom, column 360, starts at byte (10 * 720 + 360) * 3 = 22680. Row 470 is
    // as near the top edge. Both lie well inside their colour, and the limits of 180 and 80 leave
    // room for the loss in DV coding.
    const std::uint8_t* bottom = &pixels[(10 * 720 + 360) * 3];  // rows bottom-up, blue, green, red
    const std::uint8_t* top = &pixels[(470 * 720 + 360) * 3];
    EXPECT_GT(bottom[0], 180);
    EXPECT_LT(bottom[2], 80);
    EXPECT_GT(top[2], 180);
    EXPECT_LT(top[0], 80);

    bus->Unplug(kGuid);
    ComPtr<IMediaEventEx> events = graph.As<IMediaEventEx>();
    std::int32_t code = 0;
    // p2 starts at -1 so that the 0 expected below must have been written by GetEvent.
    LONG_PTR p1 = 0, p2 = -1;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kWaitMs), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    EXPECT_EQ(p2, 0);
    // The event carries the filter as IUnknown. Pointers to different interfaces of one object can
    // differ, so both sides are brought to IBaseFilter before they are compared.
    EXPECT_EQ(QueryAs<IBaseFilter>(reinterpret_cast<IUnknown*>(p1)).get(), static_cast<IBaseFilter*>(camera.get()));
    // This may release the object behind p1, so it comes after the last use of p1.
    events->FreeEventParams(code, p1, p2);
    ASSERT_EQ(graph.As<IMediaControl>()->Stop(), S_OK);
    EXPECT_FALSE(bus->Streaming());
}
