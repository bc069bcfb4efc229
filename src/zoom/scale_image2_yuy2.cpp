#include "zoom/scale_image2_yuy2.h"

#include <algorithm>
#include <cstring>

namespace scale_image2_kernels {
namespace {

constexpr std::int32_t kYuy2BytesPerPixel = 2;
constexpr std::int32_t kYuy2PairBytes = 4;
constexpr std::int32_t kFull = 1 << kWeightShift;
constexpr std::int32_t kRound = 1 << (2 * kWeightShift - 1);

std::int32_t SourcePixel(const std::uint32_t* col, std::int32_t x) {
    return static_cast<std::int32_t>(col[x] / kBytesPerPixel);
}

}  // namespace

void NearestYuy2(const Tables& t, const Picture& p, std::int32_t* columns) {
    const std::int32_t width = p.x1 - p.x0;
    std::int32_t* luma = columns;
    std::int32_t* chroma = columns + width;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::int32_t sx = SourcePixel(t.col0, p.x0 + i);
        luma[i] = sx * kYuy2BytesPerPixel;
        chroma[i] = (sx & ~1) * kYuy2BytesPerPixel + 1;  // U; V follows two bytes on
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kYuy2BytesPerPixel;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        std::uint8_t* d = p.dst + (y - p.y0) * p.dstStride;
        if (y > p.y0 && t.row0[y] == t.row0[y - 1]) {
            // Enlarging repeats source rows: the row above is this row.
            std::memcpy(d, d - p.dstStride, rowBytes);
            continue;
        }
        const std::uint8_t* s = p.src + t.row0[y] * p.srcStride;
        for (std::int32_t i = 0; i + 1 < width; i += 2, d += kYuy2PairBytes) {
            const std::int32_t c = chroma[i];
            d[0] = s[luma[i]];
            d[1] = s[c];
            d[2] = s[luma[i + 1]];
            d[3] = s[c + 2];
        }
    }
}

void BilinearYuy2(const Tables& t, const Picture& p, std::int32_t srcWidth, std::int32_t* columns) {
    const std::int32_t width = p.x1 - p.x0;
    std::int32_t* luma0 = columns;
    std::int32_t* luma1 = luma0 + width;
    std::int32_t* lumaWeight = luma1 + width;
    // Chroma entries only at each pair's first column.
    std::int32_t* chroma0 = lumaWeight + width;
    std::int32_t* chroma1 = chroma0 + width;
    std::int32_t* chromaWeight = chroma1 + width;
    const std::int32_t lastPair = srcWidth / 2 - 1;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::int32_t x = p.x0 + i;
        const std::int32_t sx = SourcePixel(t.col0, x);
        luma0[i] = sx * kYuy2BytesPerPixel;
        luma1[i] = SourcePixel(t.col1, x) * kYuy2BytesPerPixel;
        lumaWeight[i] = std::clamp(static_cast<std::int32_t>(t.dx256[x]), 0, kFull);
        // Chroma sample k sits at pixel 2k, so a position halves for it.
        const float position = (static_cast<float>(sx) + t.dx256[x] / static_cast<float>(kFull)) / 2.0f;
        const std::int32_t pair = std::min(static_cast<std::int32_t>(position), lastPair);
        chroma0[i] = pair * kYuy2PairBytes + 1;
        chroma1[i] = std::min(pair + 1, lastPair) * kYuy2PairBytes + 1;
        chromaWeight[i] =
            std::clamp(static_cast<std::int32_t>((position - static_cast<float>(pair)) * kFull), 0, kFull);
    }
    const auto blend = [](const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t a, std::int32_t b,
                          std::int32_t wx, std::int32_t wy) {
        const std::int32_t top = upper[a] * (kFull - wx) + upper[b] * wx;
        const std::int32_t bottom = lower[a] * (kFull - wx) + lower[b] * wx;
        return static_cast<std::uint8_t>((top * (kFull - wy) + bottom * wy + kRound) >> (2 * kWeightShift));
    };
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        const std::uint8_t* s0 = p.src + t.row0[y] * p.srcStride;
        const std::uint8_t* s1 = p.src + t.row1[y] * p.srcStride;
        const std::int32_t wy = std::clamp(static_cast<std::int32_t>(t.dy256[y]), 0, kFull);
        std::uint8_t* d = p.dst + (y - p.y0) * p.dstStride;
        for (std::int32_t i = 0; i + 1 < width; i += 2, d += kYuy2PairBytes) {
            d[0] = blend(s0, s1, luma0[i], luma1[i], lumaWeight[i], wy);
            d[1] = blend(s0, s1, chroma0[i], chroma1[i], chromaWeight[i], wy);
            d[2] = blend(s0, s1, luma0[i + 1], luma1[i + 1], lumaWeight[i + 1], wy);
            d[3] = blend(s0, s1, chroma0[i] + 2, chroma1[i] + 2, chromaWeight[i], wy);
        }
    }
}

}  // namespace scale_image2_kernels
