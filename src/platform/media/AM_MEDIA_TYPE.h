#pragma once
// A media type: major type, subtype, sample rules and a format block. It is a
// value: copying copies the format block, so no one frees a type by hand.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media/Guid.h"
#include "platform/media/VideoHeaders.h"

namespace platform {

// Thread rule: a plain value.
// Lock rule: none.
struct AM_MEDIA_TYPE {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    bool bFixedSizeSamples = true;
    bool bTemporalCompression = false;
    std::uint32_t lSampleSize = 0;
    GUID formattype = GUID_NULL;
    std::vector<std::uint8_t> format;  // cbFormat is format.size()

    std::uint32_t cbFormat() const { return static_cast<std::uint32_t>(format.size()); }
    std::uint8_t* pbFormat() { return format.empty() ? nullptr : format.data(); }
    const std::uint8_t* pbFormat() const { return format.empty() ? nullptr : format.data(); }

    // The format block as a video-info header, or null when it is too short.
    VIDEOINFOHEADER* VideoInfo() {
        return format.size() >= sizeof(VIDEOINFOHEADER) ? reinterpret_cast<VIDEOINFOHEADER*>(format.data())
                                                        : nullptr;
    }
    const VIDEOINFOHEADER* VideoInfo() const {
        return format.size() >= sizeof(VIDEOINFOHEADER)
                   ? reinterpret_cast<const VIDEOINFOHEADER*>(format.data())
                   : nullptr;
    }
    // The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 block, or null.
    const BITMAPINFOHEADER* BitmapHeader() const;

    bool operator==(const AM_MEDIA_TYPE& other) const = default;
};

// True for MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo and a bitmap
// header with 24 bits per pixel: the only pictures the cropper takes.
bool IsRgb24Video(const AM_MEDIA_TYPE& mt);
// True for MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 16 bits a
// pixel and an even width. YUY2 rows are top-down whatever the height's sign.
bool IsYuy2Video(const AM_MEDIA_TYPE& mt);

// A video type in FORMAT_VideoInfo with the given subtype, size and frame
// duration; bit count and image size follow from the subtype (rows of RGB24
// packed at width x 3 bytes are what the pipeline carries; the image size is
// the padded bitmap size, which is never smaller).
AM_MEDIA_TYPE MakeVideoType(const GUID& subtype, std::int32_t width, std::int32_t height,
                            REFERENCE_TIME frameDuration);

// Bits per pixel and the bytes of one frame for the subtypes the platform
// produces and converts; 0 for anything else (compressed types use the image size).
std::uint16_t BitCountOf(const GUID& subtype);

}  // namespace platform
