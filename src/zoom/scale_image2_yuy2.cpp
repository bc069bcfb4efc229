#include "zoom/scale_image2_yuy2.h"

#include <algorithm>
#include <cstring>

namespace scale_image2_kernels {
namespace {

constexpr std::int32_t kYuy2BytesPerPixel = 2;
constexpr std::int32_t kYuy2PairBytes = 4;
constexpr std::int32_t kUByte = 1;
constexpr std::int32_t kVByte = 3;
constexpr std::int32_t kFull = 1 << kWeightShift;
constexpr std::int32_t kRound = 1 << (2 * kWeightShift - 1);

std::int32_t SourcePixel(const std::uint32_t* col, std::int32_t x) {
    return static_cast<std::int32_t>(col[x] / kBytesPerPixel);
}

// U and V byte offsets of chroma pair `pair`, or of the only chroma byte of a
// row without a whole pair.
void ChromaOffsets(std::int32_t pair, std::int32_t pairs, std::int32_t* u, std::int32_t* v) {
    if (pairs == 0) {
        *u = *v = kUByte;
        return;
    }
    *u = pair * kYuy2PairBytes + kUByte;
    *v = pair * kYuy2PairBytes + kVByte;
}

std::uint8_t Blend(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t a, std::int32_t b,
                   std::int32_t wx, std::int32_t wy) {
    const std::int32_t top = upper[a] * (kFull - wx) + upper[b] * wx;
    const std::int32_t bottom = lower[a] * (kFull - wx) + lower[b] * wx;
    return static_cast<std::uint8_t>((top * (kFull - wy) + bottom * wy + kRound) >> (2 * kWeightShift));
}

}  // namespace

// Layout: luma[width], then chroma[width] with a pair's U offset at its first
// column and its V offset at its second.
void NearestYuy2Columns(const Tables& t, std::int32_t x0, std::int32_t x1, Yuy2Source source, std::int32_t* columns) {
    const std::int32_t width = x1 - x0;
    std::int32_t* luma = columns;
    std::int32_t* chroma = columns + width;
    const std::int32_t pairs = source.pixels / 2;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::int32_t sx = source.offset + SourcePixel(t.col0, x0 + i);
        luma[i] = sx * kYuy2BytesPerPixel;
        if (i % 2 == 0) {
            std::int32_t v = 0;
            ChromaOffsets(std::min(sx / 2, pairs - 1), pairs, &chroma[i], &v);
            if (i + 1 < width) {
                chroma[i + 1] = v;
            }
        }
    }
}

void NearestYuy2(const Tables& t, const Picture& p, const std::int32_t* columns) {
    const std::int32_t width = p.x1 - p.x0;
    const std::int32_t* luma = columns;
    const std::int32_t* chroma = columns + width;
    const std::int32_t pairColumns = width & ~1;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kYuy2BytesPerPixel;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        std::uint8_t* d = p.dst + (y - p.y0) * p.dstStride;
        if (y > p.y0 && t.row0[y] == t.row0[y - 1]) {
            // Enlarging repeats source rows: the row above is this row.
            std::memcpy(d, d - p.dstStride, rowBytes);
            continue;
        }
        const std::uint8_t* s = p.src + t.row0[y] * p.srcStride;
        std::int32_t i = 0;
        for (; i < pairColumns; i += 2, d += kYuy2PairBytes) {
            d[0] = s[luma[i]];
            d[1] = s[chroma[i]];
            d[2] = s[luma[i + 1]];
            d[3] = s[chroma[i + 1]];
        }
        if (i < width) {
            d[0] = s[luma[i]];
            d[1] = s[chroma[i]];
        }
    }
}

// Layout: luma0, luma1 and luma weight per column; chroma0 and chroma1 with
// U at a pair's first column and V at its second, and the chroma weight at
// the first.
void BilinearYuy2Columns(const Tables& t, std::int32_t x0, std::int32_t x1, Yuy2Source source,
                         std::int32_t* columns) {
    const std::int32_t width = x1 - x0;
    std::int32_t* luma0 = columns;
    std::int32_t* luma1 = luma0 + width;
    std::int32_t* lumaWeight = luma1 + width;
    std::int32_t* chroma0 = lumaWeight + width;
    std::int32_t* chroma1 = chroma0 + width;
    std::int32_t* chromaWeight = chroma1 + width;
    const std::int32_t pairs = source.pixels / 2;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::int32_t x = x0 + i;
        const std::int32_t sx = source.offset + SourcePixel(t.col0, x);
        luma0[i] = sx * kYuy2BytesPerPixel;
        luma1[i] = (source.offset + SourcePixel(t.col1, x)) * kYuy2BytesPerPixel;
        lumaWeight[i] = std::clamp(static_cast<std::int32_t>(t.dx256[x]), 0, kFull);
        if (i % 2 != 0) {
            continue;
        }
        // Chroma sample k sits at pixel 2k, so a position halves for it.
        const float position = (static_cast<float>(sx) + t.dx256[x] / static_cast<float>(kFull)) / 2.0f;
        const std::int32_t pair = std::max(std::min(static_cast<std::int32_t>(position), pairs - 1), 0);
        const std::int32_t next = std::max(std::min(pair + 1, pairs - 1), 0);
        std::int32_t v0 = 0;
        std::int32_t v1 = 0;
        ChromaOffsets(pair, pairs, &chroma0[i], &v0);
        ChromaOffsets(next, pairs, &chroma1[i], &v1);
        chromaWeight[i] =
            std::clamp(static_cast<std::int32_t>((position - static_cast<float>(pair)) * kFull), 0, kFull);
        if (i + 1 < width) {
            chroma0[i + 1] = v0;
            chroma1[i + 1] = v1;
            chromaWeight[i + 1] = chromaWeight[i];
        }
    }
}

void BilinearYuy2(const Tables& t, const Picture& p, const std::int32_t* columns) {
    const std::int32_t width = p.x1 - p.x0;
    const std::int32_t* luma0 = columns;
    const std::int32_t* luma1 = luma0 + width;
    const std::int32_t* lumaWeight = luma1 + width;
    const std::int32_t* chroma0 = lumaWeight + width;
    const std::int32_t* chroma1 = chroma0 + width;
    const std::int32_t* chromaWeight = chroma1 + width;
    const std::int32_t pairColumns = width & ~1;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        const std::uint8_t* s0 = p.src + t.row0[y] * p.srcStride;
        const std::uint8_t* s1 = p.src + t.row1[y] * p.srcStride;
        const std::int32_t wy = std::clamp(static_cast<std::int32_t>(t.dy256[y]), 0, kFull);
        std::uint8_t* d = p.dst + (y - p.y0) * p.dstStride;
        std::int32_t i = 0;
        for (; i < pairColumns; i += 2, d += kYuy2PairBytes) {
            const std::int32_t cw = chromaWeight[i];
            d[0] = Blend(s0, s1, luma0[i], luma1[i], lumaWeight[i], wy);
            d[1] = Blend(s0, s1, chroma0[i], chroma1[i], cw, wy);
            d[2] = Blend(s0, s1, luma0[i + 1], luma1[i + 1], lumaWeight[i + 1], wy);
            d[3] = Blend(s0, s1, chroma0[i + 1], chroma1[i + 1], cw, wy);
        }
        if (i < width) {
            d[0] = Blend(s0, s1, luma0[i], luma1[i], lumaWeight[i], wy);
            d[1] = Blend(s0, s1, chroma0[i], chroma1[i], chromaWeight[i], wy);
        }
    }
}

}  // namespace scale_image2_kernels
