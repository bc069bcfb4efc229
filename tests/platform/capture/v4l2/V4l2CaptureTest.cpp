/*
 * Tests the V4L2 camera source against a fake system that plays the kernel's part, so that devices
 * can be plugged, unplugged and made to fail at will. The enumeration tests check which nodes are
 * listed and under which path. The stream configuration tests check how the device's formats,
 * sizes and intervals become capabilities, and how a chosen format reaches the device. The
 * streaming tests bind the camera, connect it to a renderer, run the graph and push frames; the
 * pixels are then read from the renderer's tap and errors from the graph's event queue.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/capture/CFrameEncoder.h"
#include "platform/capture/v4l2/CV4l2Camera.h"
#include "platform/media/IAMStreamConfig.h"
#include "platform/media/IMediaEventEx.h"
#include "platform/media/IPropertyPage.h"
#include "platform/media/CStreamFormatPage.h"
#include "V4l2Fixture.h"

using namespace test::v4l2;

namespace {

// There is no video capture bit here, which is what sets a metadata node apart from the camera it
// belongs to.
constexpr std::uint32_t kMetaCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;

// Leaves the moniker out of each listed device, so that a whole listing can be compared with plain
// pairs of strings.
std::vector<std::pair<std::string, std::string>> NamesAndPaths(const std::shared_ptr<CFakeV4l2System>& system) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Listed& l : List(system)) out.emplace_back(l.name, l.path);
    return out;
}

}  // namespace

TEST(V4l2Enumeration, ListsCaptureNodesByCardNameAndStablePathOnly) {
    auto system = std::make_shared<CFakeV4l2System>();
    FakeV4l2Device withSerial = Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, 640, 480);
    withSerial.links = {"/dev/v4l/by-id/usb-Acme_Cam_1234-video-index0",
                        "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0"};
    system->Add(withSerial);
    // The copy keeps the card name, so only the capabilities can keep this node off the list.
    FakeV4l2Device metadata = withSerial;  // the same camera's metadata node
    metadata.node = "/dev/video1";
    metadata.deviceCaps = kMetaCaps;
    metadata.links = {};
    system->Add(metadata);
    // Two cameras with one card name must stay two entries, told apart by their paths.
    FakeV4l2Device twin = Webcam("/dev/video2", V4L2_PIX_FMT_YUYV, 640, 480);  // same card name, no serial
    twin.links = {"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0"};
    system->Add(twin);
    // Without a link the node's own name is all there is to use, and the list falls back to
    // /dev/video3.
    FakeV4l2Device bare = Webcam("/dev/video3", V4L2_PIX_FMT_YUYV, 640, 480);  // no udev links at all
    bare.card = "vivid";
    system->Add(bare);
    // Our own loopback outputs, once a writer made them report CAPTURE, and one without a writer.
    for (const char* label : {"Vistrelo", "Vistrelo 2"}) {
        // The label's length makes the node names differ: 8 characters give /dev/video18 and 10
        // give /dev/video110.
        FakeV4l2Device own = Webcam(std::string("/dev/video1") + std::to_string(std::strlen(label)), V4L2_PIX_FMT_YUYV, 640, 480);
        own.card = label;
        // The capture bits set by Webcam stay, so a check for capture alone would list our own
        // outputs as cameras.
        own.deviceCaps |= V4L2_CAP_VIDEO_OUTPUT;
        system->Add(own);
    }
    FakeV4l2Device idleLoopback = Webcam("/dev/video20", V4L2_PIX_FMT_YUYV, 640, 480);
    idleLoopback.card = "Other Loopback";
    idleLoopback.deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    system->Add(idleLoopback);
    FakeV4l2Device planar = Webcam("/dev/video21", V4L2_PIX_FMT_YUYV, 640, 480);
    // This node captures through the multi-planar interface only, which keeps it off the list.
    planar.deviceCaps = V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING;
    system->Add(planar);

    // The listing follows the order in which the nodes were added. The first camera has two links,
    // and the by-id one is taken because it does not depend on the port.
    EXPECT_EQ(NamesAndPaths(system), (std::vector<std::pair<std::string, std::string>>{
                                         {"Fake Webcam", "/dev/v4l/by-id/usb-Acme_Cam_1234-video-index0"},
                                         {"Fake Webcam", "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0"},
                                         {"vivid", "/dev/video3"},
                                     }));
    EXPECT_EQ(system->OpenDescriptors("/dev/video0"), 0u) << "listing closes what it opened";
}

TEST(V4l2Enumeration, AReplugggedCameraKeepsItsPathAndAnUnpluggedOneCannotBeBound) {
    auto system = std::make_shared<CFakeV4l2System>();
    FakeV4l2Device cam = Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, 640, 480);
    cam.links = {"/dev/v4l/by-id/usb-Acme_Cam_1234-video-index0"};
    system->Add(cam);
    // This listing is kept beyond the unplugging, as its moniker and path are needed again below.
    auto before = List(system);
    ASSERT_EQ(before.size(), 1u);
    system->Unplug("/dev/video0");
    EXPECT_TRUE(List(system).empty());
    ComPtr<IBaseFilter> filter;
    // The moniker outlives the device, so binding has to find the node anew and report that it is
    // gone.
    EXPECT_EQ(before[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), VFW_E_NOT_FOUND);
    cam.node = "/dev/video4";  // the kernel gave it another number
    system->Add(cam);
    auto after = List(system);
    ASSERT_EQ(after.size(), 1u);
    // The path comes from the by-id link and not from the node, so the move from video0 to video4
    // does not change it. A stored device choice still fits.
    EXPECT_EQ(after[0].path, before[0].path);
    EXPECT_EQ(after[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.AsVoidOut()), S_OK);
}

namespace {

// YUYV at two discrete sizes (the larger at two rates), MJPEG stepwise with
// a rate range, both RGB byte orders, and a Bayer format the graph cannot take.
FakeV4l2Device RichWebcam() {
    FakeV4l2Device d;
    d.node = "/dev/video0";
    // A size listed without intervals runs at 1/30 of a second, which is the 333333 expected for
    // 320x240 further down.
    FakeFormat yuyv{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {Discrete(640, 480, {{1, 30}, {1, 15}}), Discrete(320, 240)}};
    FakeFrameSize steps;
    steps.width = 1280;
    steps.height = 720;
    // Widths go from 160 to 1280 in steps of 16, heights from 120 to 720 in steps of 8.
    steps.stepwise = v4l2_frmsize_stepwise{160, 1280, 16, 120, 720, 8};
    // The shortest interval comes first, then the longest, then the step. 1/60 and 1/5 of a second
    // become 166666 and 2000000 in units of 100 nanoseconds.
    steps.intervalRange = v4l2_frmival_stepwise{{1, 60}, {1, 5}, {1, 1}};
    FakeFormat mjpeg{V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {steps}};
    FakeFormat rgb{V4L2_PIX_FMT_RGB24, "RGB3", {Discrete(320, 240)}};
    FakeFormat bgr{V4L2_PIX_FMT_BGR24, "BGR3", {Discrete(160, 120)}};
    FakeFormat bayer{V4L2_PIX_FMT_SGRBG10, "Bayer", {Discrete(640, 480)}};
    d.formats = {yuyv, mjpeg, rgb, bgr, bayer};
    return d;
}

struct CapRow {
    GUID subtype;
    int minW, maxW, granX, minH, maxH, granY;
    REFERENCE_TIME minInterval, maxInterval;
};

}  // namespace

TEST(V4l2StreamConfig, CapabilitiesComeFromFormatsSizesAndIntervals) {
    StreamRig rig(RichWebcam());
    ASSERT_TRUE(rig.Bind());
    ComPtr<IAMStreamConfig> config = QueryAs<IAMStreamConfig>(FirstPin(rig.camera.get()).get());
    ASSERT_TRUE(config);
    std::int32_t count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Rows follow the device's format order, with one row for each discrete size and rate.
    // Intervals are cut down to whole units: 10000000 / 30 gives 333333 and 10000000 / 15 gives
    // 666666. A discrete size has equal ends and granularity 0, while the stepwise format fits in
    // one row with its steps as granularity.
    const std::vector<CapRow> expected = {
        {MEDIASUBTYPE_YUY2, 640, 640, 0, 480, 480, 0, 333333, 333333},
        {MEDIASUBTYPE_YUY2, 640, 640, 0, 480, 480, 0, 666666, 666666},
        {MEDIASUBTYPE_YUY2, 320, 320, 0, 240, 240, 0, 333333, 333333},
        {MEDIASUBTYPE_MJPG, 160, 1280, 16, 120, 720, 8, 166666, 2000000},
        // BGR24 is the graph's own byte order, so it stands for RGB24 and the RGB3 format is left out.
        {MEDIASUBTYPE_RGB24, 160, 160, 0, 120, 120, 0, 333333, 333333},
    };
    ASSERT_EQ(count, static_cast<std::int32_t>(expected.size()));
    for (std::int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE mt;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(i, &mt, &caps), S_OK);
        const CapRow& row = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(mt.subtype, row.subtype);
        EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
        // The media type holds the largest size and the shortest interval, and the caps hold the
        // range. The MJPEG row thus gives 1280x720 at 166666, although it starts at 160x120.
        EXPECT_EQ(mt.VideoInfo()->bmiHeader.biWidth, row.maxW);
        EXPECT_EQ(mt.VideoInfo()->bmiHeader.biHeight, row.maxH);
        EXPECT_EQ(mt.VideoInfo()->AvgTimePerFrame, row.minInterval);
        EXPECT_EQ(caps.MinOutputSize.cx, row.minW);
        EXPECT_EQ(caps.MaxOutputSize.cx, row.maxW);
        EXPECT_EQ(caps.OutputGranularityX, row.granX);
        EXPECT_EQ(caps.MinOutputSize.cy, row.minH);
        EXPECT_EQ(caps.MaxOutputSize.cy, row.maxH);
        EXPECT_EQ(caps.OutputGranularityY, row.granY);
        EXPECT_EQ(caps.MinFrameInterval, row.minInterval);
        EXPECT_EQ(caps.MaxFrameInterval, row.maxInterval);
    }
    // The pointers are checked before the index: the same index past the end gives E_POINTER with
    // null pointers and S_FALSE with valid ones.
    EXPECT_EQ(config->GetStreamCaps(count, nullptr, nullptr), E_POINTER);
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    EXPECT_EQ(config->GetStreamCaps(count, &mt, &caps), S_FALSE);
}

TEST(V4l2StreamConfig, SetFormatSetsTheDeviceAndTheDeviceDecides) {
    StreamRig rig(RichWebcam());
    ASSERT_TRUE(rig.Bind());
    ComPtr<IAMStreamConfig> config = QueryAs<IAMStreamConfig>(FirstPin(rig.camera.get()).get());
    AM_MEDIA_TYPE current;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(current.subtype, MEDIASUBTYPE_YUY2) << "the device's own format at start";
    EXPECT_EQ(current.VideoInfo()->bmiHeader.biWidth, 640);

    // As the stored stream format is applied: the first capability of the subtype, resized, with a duration.
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Index 3 is the MJPEG row, the only one whose size can be changed within a range.
    ASSERT_EQ(config->GetStreamCaps(3, &mt, &caps), S_OK);
    // 800x600 lies on the grid: (800 - 160) / 16 = 40 and (600 - 120) / 8 = 60, both without a
    // remainder. The 400000 set below lies between 166666 and 2000000.
    mt.VideoInfo()->bmiHeader.biWidth = 800;
    mt.VideoInfo()->bmiHeader.biHeight = 600;
    mt.VideoInfo()->AvgTimePerFrame = 400000;  // 25 frames a second
    ASSERT_EQ(config->SetFormat(&mt), S_OK);
    // Read from the fake device and not from the pin, to show that SetFormat reached the driver
    // and was not just remembered.
    v4l2_pix_format pix = rig.system->CurrentFormat(rig.node);
    EXPECT_EQ(pix.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(pix.width, 800u);
    EXPECT_EQ(pix.height, 600u);
    const v4l2_fract interval = rig.system->CurrentInterval(rig.node);
    // Compared as an interval, so any fraction equal to 1/25 will do.
    EXPECT_EQ(IntervalFromFraction(interval.numerator, interval.denominator), 400000);
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(current.subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(current.VideoInfo()->bmiHeader.biWidth, 800);
    EXPECT_EQ(current.VideoInfo()->AvgTimePerFrame, 400000);

    // Once chosen, the format is the only one the pin offers: a peer that
    // takes another one directly must not get it instead.
    std::vector<AM_MEDIA_TYPE> offered;
    ASSERT_EQ(FirstPin(rig.camera.get())->EnumMediaTypes(&offered), S_OK);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], current);

    // A size off the device's list or grid is refused, and the device keeps its format.
    for (auto [subtype, w, h] : {std::tuple{MEDIASUBTYPE_YUY2, 800, 600}, std::tuple{MEDIASUBTYPE_MJPG, 801, 600},
                                 std::tuple{MEDIASUBTYPE_RGB32, 640, 480}}) {
        // 800x600 is no YUYV size of this device, 801 is 641 above the minimum and so off the
        // 16-pixel step, and RGB32 is not offered by the device at all.
        AM_MEDIA_TYPE refused = MakeVideoType(subtype, w, h, 333333);
        EXPECT_EQ(config->SetFormat(&refused), VFW_E_INVALIDMEDIATYPE);
    }
    EXPECT_EQ(rig.system->CurrentFormat(rig.node).width, 800u);

    // The stream format page offers the capabilities and names the current one.
    std::vector<CLSID> pages;
    ASSERT_EQ(QueryAs<ISpecifyPropertyPages>(config.get())->GetPages(&pages), S_OK);
    EXPECT_EQ(pages, std::vector<CLSID>{CLSID_StreamFormatPage});

    // While connected the format belongs to the connection.
    ASSERT_EQ(rig.Connect(), S_OK);
    // The device does support this type, so the refusal can come only from the connection, and it
    // has a code of its own.
    AM_MEDIA_TYPE other = MakeVideoType(MEDIASUBTYPE_YUY2, 320, 240, 333333);
    EXPECT_EQ(config->SetFormat(&other), VFW_E_ALREADY_CONNECTED);
}

TEST(V4l2StreamConfig, WithoutAChosenFormatEachFormatAndSizeIsOfferedOnceAtItsFastestRate) {
    // Listed as some drivers list them: the slowest interval first.
    FakeV4l2Device device;
    device.node = "/dev/video0";
    // Taking the first interval listed would give one frame a second, or 10000000. The fastest one
    // stands last here, so it has to be searched for.
    device.formats = {FakeFormat{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {Discrete(640, 480, {{1, 1}, {1, 5}, {1, 30}})}},
                      FakeFormat{V4L2_PIX_FMT_BGR24, "BGR3", {Discrete(320, 180, {{1, 1}, {1, 25}})}}};
    StreamRig rig(device);
    ASSERT_TRUE(rig.Bind());
    std::vector<AM_MEDIA_TYPE> offered;
    ASSERT_EQ(FirstPin(rig.camera.get())->EnumMediaTypes(&offered), S_OK);
    std::vector<std::tuple<GUID, int, REFERENCE_TIME>> seen;
    for (const AM_MEDIA_TYPE& mt : offered)
        seen.emplace_back(mt.subtype, mt.VideoInfo()->bmiHeader.biWidth, mt.VideoInfo()->AvgTimePerFrame);
    // First the device's own format as it stands, then one type per format and size.
    ASSERT_GE(seen.size(), 2u);
    // The first entry is left out because it repeats one of the sizes at whatever rate the device
    // is set to, which would upset both the rate and the count below.
    const std::vector<std::tuple<GUID, int, REFERENCE_TIME>> fallbacks(seen.begin() + 1, seen.end());
    for (const auto& [subtype, width, interval] : fallbacks) {
        SCOPED_TRACE(width);
        // 1/30 of a second for the 640 wide format is 333333, and 1/25 for the 320 wide one is
        // 400000.
        EXPECT_EQ(interval, width == 640 ? 333333 : 400000);
        // The two formats differ in width, so the width alone identifies a format and size here.
        EXPECT_EQ(std::count_if(fallbacks.begin(), fallbacks.end(),
                                [&](const auto& other) { return std::get<1>(other) == width; }),
                  1);
    }
}

namespace {

// Both sides divide by 16, so neither halved chroma planes nor JPEG blocks end in a partial block
// at the edge.
constexpr int kW = 64, kH = 48;

// A bottom-up BGR picture: the lower half blue, the upper half red.
std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kW) * kH * 3);
    for (int row = 0; row < kH; ++row)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* px = &p[(static_cast<std::size_t>(row) * kW + x) * 3];
            // Row 0 is the bottom row, so rows 0 to 23 are blue and rows 24 to 47 red.
            const bool lower = row < kH / 2;
            px[0] = lower ? 255 : 0;
            px[1] = 0;
            px[2] = lower ? 0 : 255;
        }
    return p;
}

// The picture as the device would send it in `fourcc`, with `padding` bytes after each packed row.
std::vector<std::uint8_t> DeviceBytes(std::uint32_t fourcc, std::uint32_t padding) {
    const std::vector<std::uint8_t> bgr = Picture();
    capture::CFrameEncoder encoder;
    // Four bytes a pixel, 12288 in all, is more than the raw formats below need: YUY2 takes two,
    // and NV12 and I420 take one and a half.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
    const auto encode = [&](const GUID& subtype) {
        // Encode runs first and writes into the full-size buffer; only then is the buffer cut to
        // the size it returned.
        out.resize(encoder.Encode(subtype, bgr.data(), kW, kH, out.data(), out.size()));
    };
    // Stays 0 for the planar and compressed formats, which are returned as encoded whatever the
    // padding.
    std::size_t rowBytes = 0;
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            encode(MEDIASUBTYPE_YUY2);
            rowBytes = kW * 2;
            // UYVY holds the same samples as YUY2 with the two bytes of each pair swapped: Y0 U Y1
            // V becomes U Y0 V Y1.
            if (fourcc == V4L2_PIX_FMT_UYVY)
                for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
            break;
        case V4L2_PIX_FMT_NV12: encode(MEDIASUBTYPE_NV12); break;
        case V4L2_PIX_FMT_YUV420: encode(MEDIASUBTYPE_I420); break;
        case V4L2_PIX_FMT_MJPEG: encode(MEDIASUBTYPE_MJPG); break;
        case V4L2_PIX_FMT_BGR24:
        case V4L2_PIX_FMT_RGB24:
            rowBytes = kW * 3;
            out.assign(rowBytes * kH, 0);
            // The device sends the top row first while Picture starts at the bottom, so row 0 is
            // read from row 47. For RGB24 the index 2 - c also turns blue, green, red into red,
            // green, blue.
            for (int r = 0; r < kH; ++r)  // top row first
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[r * rowBytes + x * 3 + c] =
                            bgr[((kH - 1 - r) * kW + x) * 3 + (fourcc == V4L2_PIX_FMT_RGB24 ? 2 - c : c)];
            break;
    }
    if (padding == 0 || rowBytes == 0) return out;
    std::vector<std::uint8_t> padded;
    for (int r = 0; r < kH; ++r) {
        padded.insert(padded.end(), out.begin() + r * rowBytes, out.begin() + (r + 1) * rowBytes);
        // The filler is neither pure blue nor pure red, so padding read as picture would give
        // wrong colours. With 32 bytes a YUYV row grows from 128 to 160 bytes.
        padded.insert(padded.end(), padding, 0xEE);
    }
    return padded;
}

// The bytes are widened to int before the subtraction, so a value below the expected one gives a
// negative difference and not a wrapped one.
bool Near(const std::uint8_t* px, int b, int g, int r) {
    constexpr int kTolerance = 40;  // colour conversion and JPEG round a little
    return std::abs(px[0] - b) <= kTolerance && std::abs(px[1] - g) <= kTolerance && std::abs(px[2] - r) <= kTolerance;
}

}  // namespace

TEST(V4l2Streaming, EachFormatReachesTheRendererRightWayUp) {
    // Padding is tried on the packed formats YUYV and BGR24 only, since DeviceBytes adds none to
    // the others.
    const struct {
        std::uint32_t fourcc;
        std::uint32_t padding;
    } cases[] = {{V4L2_PIX_FMT_YUYV, 0},   {V4L2_PIX_FMT_YUYV, 32}, {V4L2_PIX_FMT_UYVY, 0},
                 {V4L2_PIX_FMT_NV12, 0},   {V4L2_PIX_FMT_YUV420, 0}, {V4L2_PIX_FMT_MJPEG, 0},
                 {V4L2_PIX_FMT_BGR24, 0},  {V4L2_PIX_FMT_RGB24, 0},  {V4L2_PIX_FMT_BGR24, 12}};
    for (const auto& c : cases) {
        // The four bytes of a fourcc in memory are its characters on a little-endian machine, so a
        // failure is labelled, for example, "YUYV padding 32".
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.fourcc), 4) + " padding " + std::to_string(c.padding));
        FakeV4l2Device device = Webcam("/dev/video0", c.fourcc, kW, kH);
        // This has to match the padding in the pushed bytes, as the camera learns the row length
        // from the device.
        device.rowPadding = c.padding;
        // A new rig for each case, so no format, buffer or connection carries over from the one
        // before.
        StreamRig rig(device);
        ASSERT_TRUE(rig.Bind());
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_TRUE(rig.Run());
        ASSERT_TRUE(rig.Deliver(DeviceBytes(c.fourcc, c.padding)));
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(rig.tap->GetLatestFrame(&pixels, &w, &h));
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        // Column 32 of row 2 from the bottom starts at byte (2 * 64 + 32) * 3 = 480, and that of
        // row 45, near the top, at 8736. Both are far from the border between the colours, where
        // halved chroma and JPEG blocks could mix them.
        const std::uint8_t* bottom = &pixels[(2 * kW + kW / 2) * 3];
        const std::uint8_t* top = &pixels[((kH - 3) * kW + kW / 2) * 3];
        EXPECT_TRUE(Near(bottom, 255, 0, 0)) << int(bottom[0]) << "," << int(bottom[1]) << "," << int(bottom[2]);
        EXPECT_TRUE(Near(top, 0, 0, 255)) << int(top[0]) << "," << int(top[1]) << "," << int(top[2]);
        ASSERT_EQ(rig.graph.As<IMediaControl>()->Stop(), S_OK);
        EXPECT_FALSE(rig.system->IsStreaming(rig.node));
        EXPECT_EQ(rig.system->Mappings(), 0u) << "stopping unmaps every buffer";
    }
}

TEST(V4l2Streaming, ShortDamagedAndWaitingFramesAreHandled) {
    StreamRig rig(Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, kW, kH));
    ASSERT_TRUE(rig.Bind());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_TRUE(rig.Run());
    // A whole frame is 64 * 48 * 2 = 6144 bytes, so the short one below claims 6143.
    const std::vector<std::uint8_t> frame = DeviceBytes(V4L2_PIX_FMT_YUYV, 0);
    // A frame one byte short, and a whole one the driver flagged as damaged: neither is sent.
    ASSERT_TRUE(rig.system->PushFrame(rig.node, frame, static_cast<std::uint32_t>(frame.size() - 1)));
    // When all buffers are queued again, the capture thread is done with the frame. Without this
    // wait the count of 0 below could pass merely because the frame had not been handled yet.
    ASSERT_TRUE(test::WaitUntil([&] { return rig.system->QueuedBuffers(rig.node) == CV4l2Device::kBufferCount; }, kWaitMs));
    ASSERT_TRUE(rig.system->PushFrame(rig.node, frame, {}, V4L2_BUF_FLAG_ERROR));
    ASSERT_TRUE(test::WaitUntil([&] { return rig.system->QueuedBuffers(rig.node) == CV4l2Device::kBufferCount; }, kWaitMs));
    EXPECT_EQ(rig.tap->FramesReceived(), 0u);
    // A whole frame after them arrives, and every buffer goes back to the device.
    ASSERT_TRUE(rig.Deliver(frame));
    // The renderer can have the frame before its buffer is back in the queue, so this has to wait
    // as well.
    EXPECT_TRUE(test::WaitUntil([&] { return rig.system->QueuedBuffers(rig.node) == CV4l2Device::kBufferCount; }, kWaitMs));
}

TEST(V4l2Streaming, AnUnpluggedCameraReportsDeviceLostOnce) {
    StreamRig rig(Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, kW, kH));
    ASSERT_TRUE(rig.Bind());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_TRUE(rig.Run());
    // A frame that arrives proves that the stream is up, so the unplugging hits a running capture.
    ASSERT_TRUE(rig.Deliver(DeviceBytes(V4L2_PIX_FMT_YUYV, 0)));
    rig.system->Unplug(rig.node);
    ComPtr<IMediaEventEx> events = rig.graph.As<IMediaEventEx>();
    std::int32_t code = 0;
    // p2 starts at a value other than the 0 expected, so the check shows that the event filled it
    // in.
    LONG_PTR p1 = 0, p2 = -1;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kWaitMs), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    EXPECT_EQ(p2, 0) << "device removed";
    // p1 is a plain IUnknown, and asking it for IBaseFilter gives a pointer that can be compared
    // with the rig's. It has to be used before the parameters are freed.
    EXPECT_EQ(QueryAs<IBaseFilter>(reinterpret_cast<IUnknown*>(p1)).get(), rig.camera.get());
    events->FreeEventParams(code, p1, p2);
    // The thread idles until the graph stops; once it is joined, nothing else was reported.
    EXPECT_EQ(rig.graph.As<IMediaControl>()->Stop(), S_OK);
    // A timeout of 0 looks without waiting. That is enough, because Stop has ended the thread that
    // could still add an event.
    EXPECT_NE(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    // Starting again on the gone device fails cleanly.
    EXPECT_TRUE(FAILED(rig.graph.As<IMediaControl>()->Run()));
    rig.graph.As<IMediaControl>()->Stop();
    // The graph and the rig each hold the camera, and both have to let go before its mappings and
    // descriptors can be counted as released.
    rig.graph->RemoveFilter(rig.camera.get());
    rig.camera.Reset();
    EXPECT_EQ(rig.system->Mappings(), 0u);
    EXPECT_EQ(rig.system->OpenDescriptors(rig.node), 0u);
}

TEST(V4l2Streaming, ABusyDeviceFailsTheStartAndAStreamErrorAbortsIt) {
    StreamRig rig(Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, kW, kH));
    ASSERT_TRUE(rig.Bind());
    ASSERT_EQ(rig.Connect(), S_OK);
    // Another program streams from the camera: its buffers are taken.
    rig.system->FailNext(rig.node, VIDIOC_REQBUFS, EBUSY);
    // A busy device has to fail Run itself, so the caller learns of it at once and not through an
    // event.
    EXPECT_TRUE(FAILED(rig.graph.As<IMediaControl>()->Run()));
    EXPECT_FALSE(rig.system->IsStreaming(rig.node));
    // The injected failure applies to one call only. The second start on the same rig succeeds,
    // which shows that the failed one left nothing behind that blocks it.
    ASSERT_TRUE(rig.Run());
    // Set before the push, because the pushed frame is what makes the thread dequeue a buffer and
    // meet the error.
    rig.system->FailNext(rig.node, VIDIOC_DQBUF, EINVAL);
    ASSERT_TRUE(rig.system->PushFrame(rig.node, DeviceBytes(V4L2_PIX_FMT_YUYV, 0)));
    ComPtr<IMediaEventEx> events = rig.graph.As<IMediaEventEx>();
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kWaitMs), S_OK);
    // EINVAL does not mean that the device is gone, so the event is an abort and not
    // EC_DEVICE_LOST.
    EXPECT_EQ(code, EC_ERRORABORT);
    events->FreeEventParams(code, p1, p2);
}
