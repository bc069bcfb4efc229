#include "platform/capture/v4l2/V4l2Formats.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <numeric>

using namespace platform::capture::v4l2;

TEST(V4l2Formats, CopyFrameKeepsWholeFramesAndDropsTheRest) {
    const struct {
        const char* what;
        BufferLayout layout;
        // Bytes filled in the device buffer, room in the sample, and the count to be returned.
        // Padded YUYV, for example, has 4-byte rows at stride 8: it needs 8 + 4 = 12 bytes in and
        // yields 8, while 11 bytes in yield 0.
        std::size_t used, capacity, expected;
    } cases[] = {
        // YUYV of odd width carries a whole macropixel at the row's end: 3 pixels take 8 bytes.
        {"odd-width YUYV", {V4L2_PIX_FMT_YUYV, 3, 2, 8}, 16, 16, 16},
        {"padded YUYV, last row unpadded", {V4L2_PIX_FMT_YUYV, 2, 2, 8}, 12, 8, 8},
        {"YUYV one byte short", {V4L2_PIX_FMT_YUYV, 2, 2, 8}, 11, 8, 0},
        {"sample too small", {V4L2_PIX_FMT_YUYV, 2, 2, 4}, 8, 7, 0},
        {"stride below the row", {V4L2_PIX_FMT_BGR24, 4, 1, 6}, 12, 12, 0},
        {"NV12 with odd size", {V4L2_PIX_FMT_NV12, 3, 3, 3}, 3 * 3 + 4 * 2 - 1 + 1, 64, 3 * 3 + 2 * 2 * 2},
        {"I420 strided", {V4L2_PIX_FMT_YUV420, 2, 2, 4}, 4 * 2 + 2 * 1 + 2 * 1, 64, 4 + 1 + 1},
        {"I420 short", {V4L2_PIX_FMT_YUV420, 2, 2, 4}, 4 * 2 + 2, 64, 0},
        {"JPEG as sent", {V4L2_PIX_FMT_MJPEG, 640, 480, 0}, 1234, 4096, 1234},
        {"JPEG larger than the sample", {V4L2_PIX_FMT_MJPEG, 640, 480, 0}, 5000, 4096, 0},
        {"empty buffer", {V4L2_PIX_FMT_MJPEG, 640, 480, 0}, 0, 4096, 0},
        {"unsupported format", {V4L2_PIX_FMT_SGRBG10, 2, 2, 4}, 64, 64, 0},
    };
    // Larger than the biggest used count in the table, 5000, so the source pointer covers each
    // case.
    std::vector<std::uint8_t> frame(8192);
    std::iota(frame.begin(), frame.end(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> sample(c.capacity);
        EXPECT_EQ(CopyFrame(c.layout, frame.data(), c.used, sample.data(), sample.size()), c.expected);
    }
}

TEST(V4l2Formats, OnlyWholePackedYuyvFramesGoOnInPlace) {
    const struct {
        const char* what;
        BufferLayout layout;
        std::size_t used, expected;
    } cases[] = {
        {"packed YUYV", {V4L2_PIX_FMT_YUYV, 4, 2, 8}, 16, 16},
        {"packed UYVY, the driver leaving the line length out", {V4L2_PIX_FMT_UYVY, 4, 2, 0}, 20, 16},
        {"padded rows are copied", {V4L2_PIX_FMT_YUYV, 4, 2, 12}, 24, 0},
        {"a short frame is copied (and dropped there)", {V4L2_PIX_FMT_YUYV, 4, 2, 8}, 15, 0},
        {"RGB is turned over, so copied", {V4L2_PIX_FMT_BGR24, 4, 2, 12}, 24, 0},
        {"NV12", {V4L2_PIX_FMT_NV12, 4, 2, 4}, 12, 0},
        {"JPEG", {V4L2_PIX_FMT_MJPEG, 640, 480, 0}, 1234, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InPlaceBytes(c.layout, c.used), c.expected);
    }
}

TEST(V4l2Formats, PaddingAndRowOrderAreUndone) {
    // Two rows of two BGR pixels with two bytes of padding each: rows swap, padding goes.
    const std::vector<std::uint8_t> bgr = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    std::vector<std::uint8_t> out(12);
    // The last row, 7 to 12, must come out first. The 0xEE filler would show up in the result if
    // padding were copied.
    ASSERT_EQ(CopyFrame({V4L2_PIX_FMT_BGR24, 2, 2, 8}, bgr.data(), bgr.size(), out.data(), out.size()), 12u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    // RGB also swaps red and blue.
    ASSERT_EQ(CopyFrame({V4L2_PIX_FMT_RGB24, 2, 2, 8}, bgr.data(), bgr.size(), out.data(), out.size()), 12u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    // An NV12 luma stride of 4 for a width of 2: the chroma rows share the stride.
    const std::vector<std::uint8_t> nv12 = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0};
    // Two luma rows and one chroma row at stride 4 make 12 bytes in; 4 luma and 2 chroma bytes
    // come out. Unlike the RGB formats, the rows keep their order.
    ASSERT_EQ(CopyFrame({V4L2_PIX_FMT_NV12, 2, 2, 4}, nv12.data(), nv12.size(), out.data(), 6), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(V4l2Formats, IntervalsAreHundredsOfNanoseconds) {
    EXPECT_EQ(IntervalFromFraction(1, 30), 333333);
    // 1001 * 10000000 / 30000 is 333666.67, so the fraction is cut off, not rounded.
    EXPECT_EQ(IntervalFromFraction(1001, 30000), 333666);
    EXPECT_EQ(IntervalFromFraction(2, 1), 20000000);
    // A zero denominator gives 0 instead of a division by zero.
    EXPECT_EQ(IntervalFromFraction(1, 0), 0);
}
