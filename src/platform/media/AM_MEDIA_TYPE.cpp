#include "platform/media/AM_MEDIA_TYPE.h"

#include "platform/media/MediaGuids.h"

namespace platform {

// The pointer leads into the format vector, so it is valid only until that vector is changed or
// destroyed.
const BITMAPINFOHEADER* AM_MEDIA_TYPE::BitmapHeader() const {
    if (formattype == FORMAT_VideoInfo && format.size() >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(format.data())->bmiHeader;
    if (formattype == FORMAT_VideoInfo2 && format.size() >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(format.data())->bmiHeader;
    return nullptr;
}

bool IsRgb24Video(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24) return false;
    // VideoInfo checks only the block's size, so the tag must be tested here; a longer block of
    // another layout would pass otherwise.
    if (mt.formattype != FORMAT_VideoInfo) return false;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    return vih && vih->bmiHeader.biBitCount == 24;
}

bool IsYuy2Video(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2) return false;
    if (mt.formattype != FORMAT_VideoInfo) return false;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    return vih && vih->bmiHeader.biBitCount == 16 && vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biWidth % 2 == 0 &&
           vih->bmiHeader.biHeight != 0;
}

std::uint16_t BitCountOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB24) return 24;
    if (subtype == MEDIASUBTYPE_RGB32) return 32;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) return 16;
    // These are 4:2:0 layouts: 8 bits of luma per pixel plus two chroma samples shared by four
    // pixels, 8 + 16 / 4 = 12.
    if (subtype == MEDIASUBTYPE_NV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV)
        return 12;
    if (subtype == MEDIASUBTYPE_MJPG) return 24;
    if (subtype == MEDIASUBTYPE_dvsd) return 24;
    return 0;
}

AM_MEDIA_TYPE MakeVideoType(const GUID& subtype, std::int32_t width, std::int32_t height,
                            REFERENCE_TIME frameDuration) {
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    // Sizing the block first is what makes VideoInfo return a header instead of null; the zeros
    // also cover the fields not set below.
    mt.format.assign(sizeof(VIDEOINFOHEADER), 0);
    VIDEOINFOHEADER* vih = mt.VideoInfo();
    vih->AvgTimePerFrame = frameDuration;
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = BitCountOf(subtype);
    const bool rgb = subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32;
    // The non-RGB subtypes carry their FOURCC code in the first field of the GUID.
    bih.biCompression = rgb ? BI_RGB : subtype.Data1;
    // Computed from the header, so size and depth must be filled in before this.
    bih.biSizeImage = DibSize(bih);
    const bool compressed = subtype == MEDIASUBTYPE_MJPG || subtype == MEDIASUBTYPE_dvsd;
    mt.bFixedSizeSamples = !compressed;
    mt.bTemporalCompression = false;
    mt.lSampleSize = bih.biSizeImage;
    // Skips division by zero for an unknown duration. The product needs 64 bits: 640 x 480 RGB24
    // is 921600 bytes, and at 400000 units of 100 ns per frame the rate is 184320000 bits per
    // second.
    if (frameDuration > 0)
        vih->dwBitRate = static_cast<std::uint32_t>(
            std::int64_t{bih.biSizeImage} * 8 * kUnitsPerSecond / frameDuration);
    return mt;
}

}  // namespace platform
