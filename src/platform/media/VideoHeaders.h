#pragma once
// The bitmap and video-info headers in their published byte layout (the
// format block of a video media type is one of these, byte for byte).
#include <cstddef>
#include <cstdint>

namespace platform {

using REFERENCE_TIME = std::int64_t;  // 100-nanosecond units
inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

inline constexpr std::uint32_t BI_RGB = 0;

#pragma pack(push, 4)
struct RECT {
    std::int32_t left, top, right, bottom;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: rows bottom-up
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    std::uint32_t dwInterlaceFlags;
    std::uint32_t dwCopyProtectFlags;
    std::uint32_t dwPictAspectRatioX;
    std::uint32_t dwPictAspectRatioY;
    std::uint32_t dwControlFlags;
    std::uint32_t dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

// Bytes of one row padded to 4 bytes, times the rows: the bitmap convention.
constexpr std::uint32_t DibSize(const BITMAPINFOHEADER& h) {
    const std::int64_t rowBytes = ((std::int64_t{h.biWidth} * h.biBitCount + 31) / 32) * 4;
    const std::int64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    return static_cast<std::uint32_t>(rowBytes * rows);
}

}  // namespace platform
