// The node's offers and the frames they describe: one fixed size per format,
// odd sizes cut where the chroma halves, frame rates readers can ask for,
// and the pictures converted into each format.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/vcam/pipewire/PipeWireConverter.h"
#include "platform/vcam/pipewire/PipeWireFormat.h"

using namespace platform::vcam;

namespace {

TEST(PipeWireFormat, EachFormatHasOneFixedSizeCutWhereItsChromaHalves) {
    struct Case {
        PipeWireFormat format;
        int width, height;
        int wantWidth, wantHeight;
        std::uint32_t stride;
        std::size_t bytes;
    } cases[] = {
        {PipeWireFormat::Yuy2, 640, 480, 640, 480, 1280, 640 * 480 * 2},
        {PipeWireFormat::I420, 640, 480, 640, 480, 640, 640 * 480 * 3 / 2},
        {PipeWireFormat::Bgrx, 640, 480, 640, 480, 2560, 640 * 480 * 4},
        {PipeWireFormat::Yuy2, 321, 241, 320, 241, 640, 320 * 241 * 2},
        {PipeWireFormat::I420, 321, 241, 320, 240, 320, 320 * 240 * 3 / 2},
        {PipeWireFormat::Bgrx, 321, 241, 321, 241, 1284, 321 * 241 * 4},
        {PipeWireFormat::I420, 1, 1, 0, 0, 0, 0},
        {PipeWireFormat::Bgrx, 0, 480, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PipeWireFormatName(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const PipeWireFrameLayout layout = PipeWireLayout(c.format, c.width, c.height);
        EXPECT_EQ(layout.format, c.format);
        EXPECT_EQ(layout.width, c.wantWidth);
        EXPECT_EQ(layout.height, c.wantHeight);
        EXPECT_EQ(layout.bytes, c.bytes);
        if (c.bytes) {
            EXPECT_EQ(layout.stride, c.stride);
        }
    }
}

TEST(PipeWireFormat, OffersListYuy2FirstAndLeaveOutWhatNothingIsLeftOf) {
    const std::vector<PipeWireFrameLayout> offers = PipeWireOffers(1280, 720);
    ASSERT_EQ(offers.size(), 3u);
    EXPECT_EQ(offers[0].format, PipeWireFormat::Yuy2);
    EXPECT_EQ(offers[1].format, PipeWireFormat::I420);
    EXPECT_EQ(offers[2].format, PipeWireFormat::Bgrx);
    for (const PipeWireFrameLayout& offer : offers) {
        EXPECT_EQ(offer.width, 1280);
        EXPECT_EQ(offer.height, 720);
    }
    // A one-pixel column leaves nothing of either YUV layout.
    const std::vector<PipeWireFrameLayout> narrow = PipeWireOffers(1, 4);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].format, PipeWireFormat::Bgrx);
}

TEST(PipeWireFormat, NamesAreGStreamersAndTellTheFormatsApart) {
    std::set<std::string> names;
    for (const PipeWireFormat format : kPipeWireFormats) names.insert(PipeWireFormatName(format));
    EXPECT_EQ(names.size(), std::size(kPipeWireFormats));
    EXPECT_FALSE(names.count("?"));
    EXPECT_STREQ(PipeWireFormatName(PipeWireFormat::Bgrx), "BGRx");
}

TEST(PipeWireFormat, FrameRatesStayWholeWhereTheIntervalIsCloseToOne) {
    struct Case {
        std::int64_t interval;
        std::uint32_t num, denom;
    } cases[] = {
        {333333, 30, 1}, {400000, 25, 1}, {166667, 60, 1}, {10000000, 1, 1},
        {333667, 10000000, 333667},  // 29.97: kept as the exact fraction
        {0, 30, 1},      {-5, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        const PipeWireRate rate = PipeWireRateFromInterval(c.interval);
        EXPECT_EQ(rate.num, c.num);
        EXPECT_EQ(rate.denom, c.denom);
    }
}

TEST(PipeWireConverter, BgrxIsTheBottomUpPictureTurnedTopDownWithAnOpaqueFourthByte) {
    const int w = 3, h = 2;
    // Bottom row first: the bottom row is all (1, 2, 3), the top row (7, 8, 9).
    std::vector<std::uint8_t> bgr = {1, 2, 3, 1, 2, 3, 1, 2, 3, 7, 8, 9, 7, 8, 9, 7, 8, 9};
    PipeWireConverter converter(PipeWireFormat::Bgrx, platform::FramePixels::Bgr24BottomUp, w, h);
    std::vector<std::uint8_t> out(converter.Layout().bytes + 4, 0xEE);
    ASSERT_TRUE(converter.Convert(bgr.data(), out.data()));
    const std::vector<std::uint8_t> want = {7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255,
                                            1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 24), want);
    EXPECT_EQ(out[24], 0xEE) << "wrote past the frame";
}

TEST(PipeWireConverter, EveryFormatOfEveryLayoutFillsTheWholeFrame) {
    // A mid-grey picture in both layouts: every format's frame must be
    // written end to end (the fill byte must not survive) and carry grey.
    const int w = 64, h = 48;
    const std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3, 128);
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < yuy2.size(); i += 2) {
        yuy2[i] = 126;      // Y of mid-grey, BT.601 limited range
        yuy2[i + 1] = 128;  // neutral chroma
    }
    for (const PipeWireFormat format : kPipeWireFormats) {
        for (const auto pixels : {platform::FramePixels::Bgr24BottomUp, platform::FramePixels::Yuy2TopDown}) {
            SCOPED_TRACE(std::string(PipeWireFormatName(format)) + (pixels == platform::FramePixels::Yuy2TopDown
                                                                      ? " from YUY2" : " from BGR"));
            PipeWireConverter converter(format, pixels, w, h);
            std::vector<std::uint8_t> out(converter.Layout().bytes, 0x01);
            ASSERT_TRUE(converter.Convert(pixels == platform::FramePixels::Yuy2TopDown ? yuy2.data() : bgr.data(),
                                          out.data()));
            for (std::size_t i = 0; i < out.size(); ++i) {
                const bool alpha = format == PipeWireFormat::Bgrx && i % 4 == 3;
                ASSERT_NEAR(out[i], alpha ? 255 : 127, alpha ? 0 : 3) << "byte " << i;
            }
        }
    }
}

}  // namespace
