/*
 * Checks which media types count as 24-bit RGB video and how the image size of a new video type is
 * computed.
 */
#include <gtest/gtest.h>

#include "platform/media/AM_MEDIA_TYPE.h"
#include "platform/media/MediaGuids.h"

using namespace platform;

TEST(MediaType, Rgb24VideoNeedsSubtypeFormatAndBitCount) {
    struct Case {
        const char* what;
        void (*change)(AM_MEDIA_TYPE&);
        bool expected;
    };
    // Each case after the first breaks one condition of an otherwise valid type, so a wrong answer
    // points to the check that failed.
    const Case cases[] = {
        {"plain 24-bit", [](AM_MEDIA_TYPE&) {}, true},
        {"32-bit subtype", [](AM_MEDIA_TYPE& m) { m.subtype = MEDIASUBTYPE_RGB32; }, false},
        {"bit count 32", [](AM_MEDIA_TYPE& m) { m.VideoInfo()->bmiHeader.biBitCount = 32; }, false},
        {"second video-info format", [](AM_MEDIA_TYPE& m) { m.formattype = FORMAT_VideoInfo2; }, false},
        {"not video", [](AM_MEDIA_TYPE& m) { m.majortype = MEDIATYPE_Interleaved; }, false},
        {"format block too short", [](AM_MEDIA_TYPE& m) { m.format.resize(40); }, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that changes do not add up.
        AM_MEDIA_TYPE mt = MakeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 333333);
        c.change(mt);
        EXPECT_EQ(IsRgb24Video(mt), c.expected) << c.what;
    }
}

TEST(MediaType, BitmapSizePadsRowsToFourBytes) {
    const AM_MEDIA_TYPE odd = MakeVideoType(MEDIASUBTYPE_RGB24, 321, 240, 0);
    // A row of 321 pixels takes 963 bytes and is padded to 964, the next multiple of four; 320
    // pixels take 960 and need no padding.
    EXPECT_EQ(odd.VideoInfo()->bmiHeader.biSizeImage, 964u * 240u);
    EXPECT_EQ(odd.lSampleSize, 964u * 240u);
    const AM_MEDIA_TYPE even = MakeVideoType(MEDIASUBTYPE_RGB24, 320, 240, 0);
    EXPECT_EQ(even.VideoInfo()->bmiHeader.biSizeImage, 320u * 3u * 240u);
    EXPECT_EQ(MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 0).VideoInfo()->bmiHeader.biSizeImage, 640u * 2u * 480u);
}
