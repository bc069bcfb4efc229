#include "zoom/scale_image2_yuy2.h"

#include <tmmintrin.h>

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

// Destination row byte b takes this source byte.
inline std::int32_t SourceByte(const std::int32_t* luma, const std::int32_t* chroma, std::int32_t b) {
    return (b & 1) != 0 ? chroma[b >> 1] : luma[b >> 1];
}

// The window of each chunk: starts at its lowest source byte, moved back to
// end with the source row where it would pass it; -1 when the chunk's bytes
// do not fit one window.
void BuildYuy2Chunks(std::int32_t width, Yuy2Source source, const std::int32_t* luma, const std::int32_t* chroma,
                     std::int32_t* chunks) {
    const std::int32_t count = width * kYuy2BytesPerPixel / kWindowBytes;
    const std::int32_t rowBytes = source.pixels * kYuy2BytesPerPixel;
    for (std::int32_t c = 0; c < count; ++c) {
        std::int32_t* entry = chunks + c * kYuy2ChunkEntries;
        std::int32_t low = SourceByte(luma, chroma, c * kWindowBytes), high = low;
        for (std::int32_t k = 1; k < kWindowBytes; ++k) {
            const std::int32_t from = SourceByte(luma, chroma, c * kWindowBytes + k);
            low = std::min(low, from);
            high = std::max(high, from);
        }
        const std::int32_t start = std::min(low, rowBytes - kWindowBytes);
        if (rowBytes < kWindowBytes || start < 0 || high - start >= kWindowBytes) {
            entry[0] = -1;
            continue;
        }
        entry[0] = start;
        auto* mask = reinterpret_cast<std::uint8_t*>(entry + 1);
        for (std::int32_t k = 0; k < kWindowBytes; ++k)
            mask[k] = static_cast<std::uint8_t>(SourceByte(luma, chroma, c * kWindowBytes + k) - start);
    }
}

}  // namespace

// Layout: luma[width], then chroma[width] with a pair's U offset at its first
// column and its V offset at its second, then the chunks (BuildYuy2Chunks).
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
    BuildYuy2Chunks(width, source, luma, chroma, columns + 2 * width);
}

namespace {

__attribute__((target("ssse3"))) void NearestYuy2Row(const std::uint8_t* s, std::uint8_t* d, std::int32_t width,
                                                     const std::int32_t* luma, const std::int32_t* chroma,
                                                     const std::int32_t* chunks) {
    const std::int32_t count = width * kYuy2BytesPerPixel / kWindowBytes;
    for (std::int32_t c = 0; c < count; ++c, d += kWindowBytes) {
        const std::int32_t* entry = chunks + c * kYuy2ChunkEntries;
        if (entry[0] >= 0) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + entry[0]));
            const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(window, mask));
            continue;
        }
        for (std::int32_t k = 0; k < kWindowBytes; ++k) d[k] = s[SourceByte(luma, chroma, c * kWindowBytes + k)];
    }
    for (std::int32_t b = count * kWindowBytes; b < width * kYuy2BytesPerPixel; ++b, ++d)
        *d = s[SourceByte(luma, chroma, b)];
}

}  // namespace

void NearestYuy2(const Tables& t, const Picture& p, const std::int32_t* columns, bool simd) {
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
        if (simd) {
            NearestYuy2Row(s, d, width, luma, chroma, columns + 2 * width);
            continue;
        }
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
