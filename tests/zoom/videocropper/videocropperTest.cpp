#include "zoom/videocropper.h"

#include <gtest/gtest.h>

#include "platform/media/CFilterGraph.h"
#include "platform/media/CVideoRenderer.h"
#include "platform/media/TestFilters.h"
#include "zoom/videocropper/FakeSample.h"

using namespace platform;

namespace {

// Every input pixel names its own position, so any output pixel tells where it came from.
std::uint8_t* At(std::vector<std::uint8_t>& pic, int width, int x, int row) {
    // Rows are packed at width * 3 bytes with no padding. The cast comes first so that the
    // multiplication is done in size_t.
    return &pic[(static_cast<std::size_t>(row) * width + x) * 3];
}
std::vector<std::uint8_t> PositionPicture(int width, int height) {
    std::vector<std::uint8_t> pic(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = At(pic, width, x, row);
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(row & 0xFF);
            // Holds the high bits of both coordinates: x=700, row=300 gives 188, 44 and 0x80 |
            // 2<<3 | 1 = 0x91. Positions stay distinct up to 4096 by 2048. The top bit is always
            // set, so no camera pixel can be mistaken for the black frame.
            p[2] = static_cast<std::uint8_t>(0x80 | ((x >> 8) << 3) | (row >> 8));
        }
    return pic;
}

ComPtr<IPin> PinOf(IBaseFilter* f, int n) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    // at() throws on a missing pin, so a wrong index ends the test instead of reading past the
    // vector.
    return pins.at(static_cast<std::size_t>(n));
}

// A camera, the cropper and a renderer that keeps the cropper's last frame.
struct Harness {
    ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
    test::PushSource* camera;
    ComPtr<IBaseFilter> cameraFilter;
    // A raw pointer for calling the class's own methods; cropperFilter, declared next, holds the
    // reference. Members are initialised in declaration order, so cropper has to stay above
    // cropperFilter, and that above control.
    videocropper* cropper = new videocropper(nullptr, nullptr);
    ComPtr<IBaseFilter> cropperFilter{cropper};
    ComPtr<IVideoCropper> control = cropperFilter.As<IVideoCropper>();
    ComPtr<IBaseFilter> renderer{new CVideoRenderer()};
    int inW, inH;

    Harness(int inWidth, int inHeight, int outWidth, int outHeight, const GUID& subtype = MEDIASUBTYPE_RGB24)
        : inW(inWidth), inH(inHeight) {
        camera = new test::PushSource({MakeVideoType(subtype, inW, inH, 333333)});
        cameraFilter = camera;
        graph->AddFilter(cameraFilter.get(), "Capture Device");
        graph->AddFilter(cropperFilter.get(), "Video Cropper");
        graph->AddFilter(renderer.get(), "Video Renderer");
        control->SetParameters(0, 0, outWidth, outHeight);
        EXPECT_EQ(graph->ConnectDirect(PinOf(cameraFilter.get(), 0).get(), PinOf(cropperFilter.get(), 0).get(), nullptr), S_OK);
        EXPECT_EQ(graph->ConnectDirect(PinOf(cropperFilter.get(), 1).get(), PinOf(renderer.get(), 0).get(), nullptr), S_OK);
        EXPECT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    }
    ~Harness() { graph.As<IMediaControl>()->Stop(); }

    std::vector<std::uint8_t> Frame(int* w, int* h) {
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(renderer.As<IVideoFrameTap>()->GetLatestFrame(&out, w, h));
        return out;
    }
};

// Offsets are half the size difference, on whichever side is larger. For 640x240 into 320x480, the
// width is cropped from inX = (640-320)/2 = 160, and the height is framed from outY = (480-240)/2
// = 120.
struct CentreCase {
    int inW, inH, outW, outH;
    int outX, outY;  // where the camera picture lands in the output
    int inX, inY;    // the first camera pixel that is copied
};

class CentreAndCrop : public ::testing::TestWithParam<CentreCase> {};

}  // namespace

TEST_P(CentreAndCrop, CopiesTheCentreAndFramesTheRestInBlack) {
    const CentreCase c = GetParam();
    Harness rig(c.inW, c.inH, c.outW, c.outH);
    std::vector<std::uint8_t> input = PositionPicture(c.inW, c.inH);
    ASSERT_EQ(rig.camera->Pin().Push(input), S_OK);
    int w = 0, h = 0;
    std::vector<std::uint8_t> out = rig.Frame(&w, &h);
    // These size checks must stop the test, because the loop below indexes out by the expected
    // dimensions.
    ASSERT_EQ(w, c.outW);
    ASSERT_EQ(h, c.outH);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.outW) * c.outH * 3);
    // The copied area is the smaller size on each axis: 352x288 into 320x240 copies 320x240, and
    // 320x240 into 640x480 copies 320x240 as well.
    const int cw = std::min(c.inW, c.outW), ch = std::min(c.inH, c.outH);
    int wrong = 0;
    // Stops after five wrong pixels, so a shifted picture does not report hundreds of thousands of
    // failures.
    for (int row = 0; row < c.outH && wrong < 5; ++row)
        for (int x = 0; x < c.outW && wrong < 5; ++x) {
            const std::uint8_t* got = At(out, c.outW, x, row);
            const bool inside = x >= c.outX && x < c.outX + cw && row >= c.outY && row < c.outY + ch;
            const std::uint8_t black[3] = {0, 0, 0};
            // Moves an output position back into the camera picture. With 640x480 into 320x240,
            // output pixel 0,0 must equal camera pixel 160,120.
            const std::uint8_t* want = inside ? At(input, c.inW, c.inX + x - c.outX, c.inY + row - c.outY) : black;
            if (std::memcmp(got, want, 3) != 0) {
                ++wrong;
                ADD_FAILURE() << "output pixel " << x << "," << row << (inside ? " should be camera pixel" : " should be black");
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CentreAndCrop,
    ::testing::Values(CentreCase{640, 480, 320, 240, 0, 0, 160, 120},     // centre of a larger camera
                      CentreCase{320, 240, 640, 480, 160, 120, 0, 0},     // small camera in a black frame
                      CentreCase{352, 288, 320, 240, 0, 0, 16, 24},       // crop at every side
                      CentreCase{720, 480, 1280, 720, 280, 120, 0, 0},    // wider output: cleared first
                      CentreCase{321, 240, 320, 240, 0, 0, 0, 0},         // odd difference: extra column lost
                      CentreCase{640, 240, 320, 480, 0, 120, 160, 0},     // wider camera, taller output
                      CentreCase{1920, 1080, 1280, 720, 0, 0, 320, 180}));

TEST(videocropper, CheckInputTypeTakesOnly24BitVideoInfo) {
    ComPtr<IBaseFilter> keep(new videocropper(nullptr, nullptr));
    auto* cropper = static_cast<videocropper*>(keep.get());
    AM_MEDIA_TYPE rgb24 = MakeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 0);
    EXPECT_EQ(cropper->CheckInputType(&rgb24), S_OK);
    AM_MEDIA_TYPE info2 = rgb24;
    info2.formattype = FORMAT_VideoInfo2;
    EXPECT_EQ(cropper->CheckInputType(&info2), E_INVALIDARG);
    AM_MEDIA_TYPE rgb32 = MakeVideoType(MEDIASUBTYPE_RGB32, 640, 480, 0);
    EXPECT_EQ(cropper->CheckInputType(&rgb32), E_FAIL);
    AM_MEDIA_TYPE yuy2 = MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 0);
    EXPECT_EQ(cropper->CheckInputType(&yuy2), S_OK) << "YUY2 goes through when the output width is even";
    cropper->SetParameters(0, 0, 321, 240);
    EXPECT_EQ(cropper->CheckInputType(&yuy2), E_FAIL) << "an odd output width would split a pixel pair";
    cropper->SetParameters(0, 0, 320, 240);
    AM_MEDIA_TYPE oddYuy2 = MakeVideoType(MEDIASUBTYPE_YUY2, 639, 480, 0);
    EXPECT_EQ(cropper->CheckInputType(&oddYuy2), E_FAIL);
    AM_MEDIA_TYPE topDown = rgb24;  // rows top-down: every frame would fail, so it never connects
    topDown.VideoInfo()->bmiHeader.biHeight = -480;
    EXPECT_EQ(cropper->CheckInputType(&topDown), E_FAIL);
    AM_MEDIA_TYPE out;
    EXPECT_EQ(cropper->GetMediaType(0, &out), E_UNEXPECTED) << "input not connected";
}

TEST(videocropper, ProposedOutputTypeKeepsTheInputTimingAndIsTheOnlyOneAccepted) {
    Harness rig(640, 480, 320, 240);
    AM_MEDIA_TYPE proposed;
    ASSERT_EQ(rig.cropper->GetMediaType(0, &proposed), S_OK);
    // Position 0 is the single type on offer: a negative index is an error, and 1 ends the
    // enumeration with a success code.
    EXPECT_EQ(rig.cropper->GetMediaType(-1, &proposed), E_INVALIDARG);
    EXPECT_EQ(rig.cropper->GetMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
    ASSERT_TRUE(IsRgb24Video(proposed));
    const VIDEOINFOHEADER* vih = proposed.VideoInfo();
    EXPECT_EQ(vih->bmiHeader.biWidth, 320);
    EXPECT_EQ(vih->bmiHeader.biHeight, 240);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 320u * 240u * 3u);
    EXPECT_EQ(vih->AvgTimePerFrame, 333333);
    EXPECT_EQ(proposed.lSampleSize, 320u * 240u * 3u);
    EXPECT_EQ(vih->rcSource.right, 0);

    AM_MEDIA_TYPE in = MakeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 333333);
    EXPECT_EQ(rig.cropper->CheckTransform(&in, &proposed), S_OK);
    AM_MEDIA_TYPE other = proposed;
    // One pixel wider than the configured 320 is enough for refusal, even though the input type
    // still matches.
    other.VideoInfo()->bmiHeader.biWidth = 321;
    EXPECT_EQ(rig.cropper->CheckTransform(&in, &other), E_FAIL);
}

namespace {
// YUY2 whose luma names its pixel (16 x row + x) and whose chroma names its pair (U) and row (V).
std::vector<std::uint8_t> Yuy2PositionPicture(int width, int height) {
    std::vector<std::uint8_t> pic(static_cast<std::size_t>(width) * height * 2);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pic[(static_cast<std::size_t>(row) * width + x) * 2];
            p[0] = static_cast<std::uint8_t>(16 * row + x);
            p[1] = static_cast<std::uint8_t>(x % 2 == 0 ? 0x80 + x / 2 : 0xC0 + row);
        }
    return pic;
}

struct Yuy2Case {
    int inW, inH, outW, outH;
    int outX, outY, inX, inY;  // as CentreCase, every x even
};
}  // namespace

TEST(videocropper, Yuy2GoesThroughAsYuy2CutAtPixelPairsWithYuy2Black) {
    for (const Yuy2Case c : {Yuy2Case{8, 4, 4, 2, 0, 0, 2, 1},     // centre of a larger camera
                             Yuy2Case{6, 2, 10, 4, 2, 1, 0, 0},    // a black frame around it
                             Yuy2Case{10, 2, 4, 2, 0, 0, 2, 0},    // centre at an odd column: the pair's start
                             Yuy2Case{4, 4, 10, 2, 2, 0, 0, 1}}) { // wider output, taller camera
        SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " -> " << c.outW << "x" << c.outH);
        Harness rig(c.inW, c.inH, c.outW, c.outH, MEDIASUBTYPE_YUY2);
        AM_MEDIA_TYPE proposed;
        ASSERT_EQ(rig.cropper->GetMediaType(0, &proposed), S_OK);
        ASSERT_TRUE(IsYuy2Video(proposed));
        EXPECT_EQ(proposed.lSampleSize, static_cast<std::uint32_t>(c.outW * c.outH * 2));
        const std::vector<std::uint8_t> input = Yuy2PositionPicture(c.inW, c.inH);
        test::FakeSample in(input.size(), 0), out(static_cast<std::size_t>(c.outW) * c.outH * 2, 0xAB);
        in.bytes = input;
        ASSERT_EQ(rig.cropper->Transform(&in, &out), S_OK);
        EXPECT_EQ(out.actual, c.outW * c.outH * 2);
        const int cw = std::min(c.inW, c.outW), ch = std::min(c.inH, c.outH);
        for (int row = 0; row < c.outH; ++row)
            for (int x = 0; x < c.outW; ++x) {
                const bool inside = x >= c.outX && x < c.outX + cw && row >= c.outY && row < c.outY + ch;
                const std::uint8_t* got = &out.bytes[(static_cast<std::size_t>(row) * c.outW + x) * 2];
                const std::uint8_t* from =
                    &input[(static_cast<std::size_t>(c.inY + row - c.outY) * c.inW + c.inX + x - c.outX) * 2];
                const std::uint8_t want0 = inside ? from[0] : kYuy2BlackLuma;
                const std::uint8_t want1 = inside ? from[1] : kYuy2NeutralChroma;
                EXPECT_EQ(got[0], want0) << "luma at " << x << "," << row;
                EXPECT_EQ(got[1], want1) << "chroma at " << x << "," << row;
            }
    }
}

TEST(videocropper, AYuy2FrameReachesTheRendererAndIsReadAsBgrBottomUp) {
    Harness rig(8, 4, 8, 4, MEDIASUBTYPE_YUY2);
    // The top two rows white, the bottom two black.
    std::vector<std::uint8_t> input(8 * 4 * 2);
    for (std::size_t i = 0; i < input.size(); i += 2) {
        input[i] = i < input.size() / 2 ? 235 : kYuy2BlackLuma;
        input[i + 1] = kYuy2NeutralChroma;
    }
    ASSERT_EQ(rig.camera->Pin().Push(input), S_OK);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> bgr = rig.Frame(&w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    ASSERT_EQ(bgr.size(), 8u * 4u * 3u);
    EXPECT_LE(bgr.front(), 2) << "the first row in memory is the picture's bottom";
    EXPECT_GE(bgr.back(), 253) << "the last row in memory is the picture's top";
}

TEST(videocropper, ParametersClampReservedValuesAndWaitForTheNextConnection) {
    Harness rig(640, 480, 320, 240);
    // Called while the graph is connected and running. The getter reports the new values at once,
    // with negative positions raised to 0, although frames keep the connected size.
    ASSERT_EQ(rig.control->SetParameters(-5, -7, 1920, 1080), S_OK);
    std::int32_t x, y, w, h;
    rig.control->GetParameters(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // The connection's buffers were sized for 320 x 240: frames stay that size.
    ASSERT_EQ(rig.camera->Pin().Push(PositionPicture(640, 480)), S_OK);
    int fw = 0, fh = 0;
    rig.Frame(&fw, &fh);
    EXPECT_EQ(fw, 320);
    EXPECT_EQ(fh, 240);
    std::int32_t iw, ih;
    rig.control->GetInputSize(&iw, &ih);
    EXPECT_EQ(iw, 640);
    EXPECT_EQ(ih, 480);
}

namespace {
struct CallbackRecord {
    int calls = 0;
    std::uint8_t* buffers[2] = {};
    int widths[2] = {}, heights[2] = {};
    platform::FramePixels pixels = platform::FramePixels::Yuy2TopDown;
};
int RecordCall(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
               void* context) {
    auto* r = static_cast<CallbackRecord*>(context);
    ++r->calls;
    r->pixels = pixels;
    for (int i = 0; i < 2; ++i) {
        r->buffers[i] = buffers[i];
        r->widths[i] = widths[i];
        r->heights[i] = heights[i];
    }
    return 0;
}
}  // namespace

TEST(videocropper, ACallbackDrawsInsteadAndTheSamplePropertiesStillCarryOver) {
    Harness rig(640, 480, 320, 240);
    CallbackRecord record;
    rig.control->SetCallback(RecordCall, &record);
    test::FakeSample in(640 * 480 * 3, 0x11), out(320 * 240 * 3, 0xAB);
    in.timeResult = S_OK;
    in.start = 100;
    in.end = 200;
    in.mediaTimeResult = S_OK;
    in.mediaStart = 7;
    in.mediaEnd = 8;
    in.syncResult = S_OK;
    in.discontinuityResult = S_OK;
    out.preroll = true;  // cleared by the input's S_FALSE
    ASSERT_EQ(rig.cropper->Transform(&in, &out), S_OK);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.buffers[0], in.bytes.data());
    EXPECT_EQ(record.buffers[1], out.bytes.data());
    EXPECT_EQ(record.widths[0], 640);
    EXPECT_EQ(record.widths[1], 320);
    EXPECT_EQ(record.heights[0], 480);
    EXPECT_EQ(record.heights[1], 240);
    EXPECT_EQ(record.pixels, platform::FramePixels::Bgr24BottomUp);
    EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), 0xAB), 320 * 240 * 3) << "the filter wrote pixels";
    EXPECT_EQ(out.start, 100);
    EXPECT_EQ(out.end, 200);
    EXPECT_EQ(out.mediaStart, 7);
    EXPECT_TRUE(out.sync);
    EXPECT_FALSE(out.preroll);
    EXPECT_TRUE(out.discontinuity);
    EXPECT_EQ(out.actual, 320 * 240 * 3);

    // Removing the callback gives the centre-and-crop picture again.
    rig.control->SetCallback(nullptr, nullptr);
    ASSERT_EQ(rig.cropper->Transform(&in, &out), S_OK);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(out.bytes[0], 0x11);
}

TEST(videocropper, TimesOnlyCarryOverWhenTheQueryIsExactlyOk) {
    Harness rig(640, 480, 320, 240);
    test::FakeSample in(640 * 480 * 3), out(320 * 240 * 3);
    // A success code other than S_OK: a test for mere success would let it through and copy a stop
    // time the sample does not have. The media time keeps its default failure.
    in.timeResult = VFW_S_NO_STOP_TIME;
    ASSERT_EQ(rig.cropper->Transform(&in, &out), S_OK);
    EXPECT_FALSE(out.timeSet);
    EXPECT_FALSE(out.mediaTimeSet);
}

TEST(videocropper, AFlagQueryThatFailsEndsTheTransform) {
    Harness rig(640, 480, 320, 240);
    for (int which = 0; which < 3; ++which) {
        test::FakeSample in(640 * 480 * 3), out(320 * 240 * 3);
        (which == 0 ? in.syncResult : which == 1 ? in.prerollResult : in.discontinuityResult) = E_FAIL;
        EXPECT_EQ(rig.cropper->Transform(&in, &out), E_UNEXPECTED) << which;
    }
}

TEST(videocropper, ASampleSmallerThanItsPictureIsRefused) {
    Harness rig(640, 480, 320, 240);
    // One byte short of 921600 on the input, then one short of 230400 on the output, so both
    // bounds are tested at their edge.
    test::FakeSample in(640 * 480 * 3 - 1), out(320 * 240 * 3);
    EXPECT_EQ(rig.cropper->Transform(&in, &out), E_UNEXPECTED);
    test::FakeSample in2(640 * 480 * 3), out2(320 * 240 * 3 - 1);
    EXPECT_EQ(rig.cropper->Transform(&in2, &out2), E_UNEXPECTED);
}

namespace {
class FakeAllocator : public IMemAllocator {
public:
    HRESULT result = S_OK;
    ALLOCATOR_PROPERTIES grant;
    ALLOCATOR_PROPERTIES asked;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Keeps the request for inspection and writes the grant even when result is a failure, so a
    // case can pair an error with a grant that would otherwise do.
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* r, ALLOCATOR_PROPERTIES* a) override {
        asked = *r;
        *a = grant;
        return result;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }
};
}  // namespace

TEST(videocropper, DecideBufferSizeAsksForOneFrameAndRefusesLess) {
    Harness rig(640, 480, 322, 240);
    // Rows are rounded up to 4 bytes. A width of 322 is chosen because 966 bytes need padding:
    // (7728+31)/32*4 = 968, times 240 rows is 232320.
    const std::int32_t frame = ((24 * 322 + 31) / 32 * 4) * 240;
    struct Case {
        HRESULT result;
        ALLOCATOR_PROPERTIES grant;
        HRESULT expected;
    };
    // More buffers or bytes than requested are fine, while no buffer or one byte too few is
    // refused. In the last case the grant would suffice, yet the allocator's own error must come
    // back unchanged.
    const Case cases[] = {
        {S_OK, {1, frame, 1, 0}, S_OK},
        {S_OK, {2, frame + 10, 1, 0}, S_OK},
        {S_OK, {0, frame, 1, 0}, E_FAIL},
        {S_OK, {1, frame - 1, 1, 0}, E_FAIL},
        {VFW_E_ALREADY_COMMITTED, {1, frame, 1, 0}, VFW_E_ALREADY_COMMITTED},
    };
    for (const Case& c : cases) {
        FakeAllocator allocator;
        allocator.result = c.result;
        allocator.grant = c.grant;
        ALLOCATOR_PROPERTIES request;
        EXPECT_EQ(rig.cropper->DecideBufferSize(&allocator, &request), c.expected);
        EXPECT_EQ(allocator.asked.cBuffers, 1);
        EXPECT_EQ(allocator.asked.cbBuffer, frame);
    }
}

TEST(videocropper, QueryInterfaceAnswersTheControlInterfaceAndTheFilter) {
    ComPtr<IBaseFilter> filter(new videocropper(nullptr, nullptr));
    ComPtr<IVideoCropper> control = filter.As<IVideoCropper>();
    ASSERT_TRUE(control);
    // Going to the control interface and back must give the same filter pointer.
    EXPECT_EQ(control.As<IBaseFilter>().get(), filter.get());
    EXPECT_EQ(filter->QueryInterface(IID_IVideoCropper, nullptr), E_POINTER);
    std::int32_t x, y, w, h;
    control->GetParameters(&x, &y, &w, &h);
    // A new cropper starts at 320x240 before SetParameters is called.
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST(CMemCopyMMX, CopiesExactlyTheCountAndNothingForZero) {
    const CMemCopyMMX copier;
#if defined(__x86_64__)
    EXPECT_TRUE(copier.HasMmx()) << "every x86-64 processor reports MMX";
#endif
    // A zero count must return without touching either pointer.
    copier.Copy(nullptr, nullptr, 0);
    // Sizes around the 8-byte MMX register: below, equal and one above, then 960 as a whole
    // multiple and 3843 = 480*8 + 3 for a long run with a tail.
    for (std::size_t n : {1u, 7u, 8u, 9u, 960u, 3843u}) {
        std::vector<std::uint8_t> from(n + 8), to(n + 8, 0xEE);
        for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Different odd offsets keep the two pointers from being 8-byte aligned. Three guard bytes
        // lie before the target and five after it, so a stray write shows up as a lost 0xEE.
        copier.Copy(to.data() + 3, from.data() + 1, n);
        for (std::size_t i = 0; i < to.size(); ++i) {
            const bool inside = i >= 3 && i < 3 + n;
            // Target byte 3 comes from source byte 1, hence the shift of 2.
            ASSERT_EQ(to[i], inside ? from[i - 2] : 0xEE) << "n=" << n << " i=" << i;
        }
    }
}
