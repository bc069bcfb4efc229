#include "zoom/scale_image2_kernels.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCALE_IMAGE2_X86 1
#endif

// This file is compiled without floating-point contraction (scaler.cmake): a
// fused multiply-add would round once where the weights round twice.

namespace scale_image2_kernels {
namespace {

std::atomic<bool> g_avx2Allowed{true};

inline void NearestPixel(const Tables& t, const std::uint8_t* row, std::int32_t x, std::uint8_t* d)
{
    std::memcpy(d, row + t.col0[x], kBytesPerPixel);
}

inline void BilinearPixel(const Tables& t, const std::uint8_t* row0, const std::uint8_t* row1, float dy, float dy256,
                          std::int32_t x, std::uint8_t* d)
{
    const std::uint8_t* s00 = row0 + t.col0[x];
    const std::uint8_t* s01 = row0 + t.col1[x];
    const std::uint8_t* s10 = row1 + t.col0[x];
    const std::uint8_t* s11 = row1 + t.col1[x];
    const Weights w = PixelWeights(t.dx256[x], t.omdx256[x], dy, dy256);
    const auto w00 = static_cast<unsigned>(w.w00);
    const auto w01 = static_cast<unsigned>(w.w01);
    const auto w10 = static_cast<unsigned>(w.w10);
    const auto w11 = static_cast<unsigned>(w.w11);
    for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
        // The sum is taken modulo 2^16 before the shift.
        const auto sum = static_cast<std::uint16_t>(s00[c] * w00 + s01[c] * w01 + s10[c] * w10 + s11[c] * w11);
        d[c] = static_cast<std::uint8_t>(sum >> kWeightShift);
    }
}

// Where the masks of (window, mask, group) start.
inline const std::uint8_t* Mask(const Tables& t, std::int32_t masksPerWindow, std::int32_t window, std::int32_t mask,
                                std::int32_t group)
{
    return t.masks +
           ((static_cast<std::size_t>(window) * masksPerWindow + mask) * t.groups + group) * kWindowBytes;
}

// The plain loops over one destination row, for columns [from, to).
inline void NearestColumns(const Tables& t, const std::uint8_t* row, std::int32_t from, std::int32_t to,
                           std::uint8_t* rowOut, std::int32_t x0)
{
    for (std::int32_t x = from; x < to; ++x) {
        NearestPixel(t, row, x, rowOut + static_cast<std::size_t>(x - x0) * kBytesPerPixel);
    }
}

inline void BilinearColumns(const Tables& t, const std::uint8_t* row0, const std::uint8_t* row1, float dy,
                            float dy256, std::int32_t from, std::int32_t to, std::uint8_t* rowOut, std::int32_t x0)
{
    for (std::int32_t x = from; x < to; ++x) {
        BilinearPixel(t, row0, row1, dy, dy256, x, rowOut + static_cast<std::size_t>(x - x0) * kBytesPerPixel);
    }
}

// A destination row whose inputs equal those of the row before gives the
// same bytes, so it is copied instead of computed (enlarging repeats rows).
inline bool SameAsRowBefore(const Tables& t, std::int32_t y, std::int32_t y0, bool bilinear)
{
    if (y == y0 || t.row0[y] != t.row0[y - 1]) {
        return false;
    }
    return !bilinear || (t.row1[y] == t.row1[y - 1] && std::memcmp(&t.dy[y], &t.dy[y - 1], sizeof(float)) == 0);
}

// One destination row of the rectangle: where it goes and where its two
// source rows start. StartRow is false when the row repeats the one before
// and has been copied from it already.
struct Row {
    std::uint8_t* out;
    const std::uint8_t* row0;
    const std::uint8_t* row1;
};

template <bool kBilinear>
inline bool StartRow(const Tables& t, const Picture& p, std::int32_t y, Row& r)
{
    r.out = p.dst + static_cast<std::ptrdiff_t>(y - p.y0) * p.dstStride;
    if (SameAsRowBefore(t, y, p.y0, kBilinear)) {
        std::memcpy(r.out, r.out - p.dstStride, static_cast<std::size_t>(p.x1 - p.x0) * kBytesPerPixel);
        return false;
    }
    r.row0 = p.src + static_cast<std::ptrdiff_t>(t.row0[y]) * p.srcStride;
    r.row1 = p.src + static_cast<std::ptrdiff_t>(t.row1[y]) * p.srcStride;
    return true;
}

// The kept weight row of destination row y, or null.
inline const std::uint32_t* KeptWeights(const Tables& t, std::int32_t y)
{
    const std::int32_t k = t.weightRow[y];
    return k < 0 ? nullptr : t.weights + static_cast<std::size_t>(k) * 2 * static_cast<std::size_t>(t.width);
}

// The groups that lie wholly inside [x0, x1): [first, end).
inline void GroupRange(const Picture& p, std::int32_t groups, std::int32_t& first, std::int32_t& end)
{
    first = (p.x0 + kGroupColumns - 1) / kGroupColumns;
    end = p.x1 / kGroupColumns;
    if (end > groups) {
        end = groups;
    }
    if (end < first) {
        end = first;
    }
}

// The chunks that lie wholly inside the destination columns [x0, x1): [first, end).
inline void ChunkRange(const Tables& t, const Picture& p, std::int32_t& first, std::int32_t& end)
{
    const std::int64_t from = std::int64_t{p.x0} * static_cast<std::int64_t>(kBytesPerPixel);
    const std::int64_t to = std::int64_t{p.x1} * static_cast<std::int64_t>(kBytesPerPixel);
    first = static_cast<std::int32_t>((from + kChunkBytes - 1) / kChunkBytes);
    end = static_cast<std::int32_t>(to / kChunkBytes);
    if (end > t.chunks) {
        end = t.chunks;
    }
    if (end < first) {
        end = first;
    }
}

// The plain loop for every pixel of [x0, x1) that meets the destination row
// bytes [from, to) (counted from the row's column 0). A pixel that also meets
// a neighbouring chunk is written whole; the chunk holds the same bytes.
inline void NearestBytes(const Tables& t, const std::uint8_t* row, std::int64_t from, std::int64_t to,
                         std::uint8_t* rowOut, const Picture& p)
{
    constexpr auto kPixel = static_cast<std::int64_t>(kBytesPerPixel);
    const auto first = static_cast<std::int32_t>(from / kPixel);
    const auto end = static_cast<std::int32_t>((to + kPixel - 1) / kPixel);
    NearestColumns(t, row, first > p.x0 ? first : p.x0, end < p.x1 ? end : p.x1, rowOut, p.x0);
}

// Where chunk j's row bytes go in a destination row that starts at column x0.
inline std::uint8_t* ChunkOut(std::uint8_t* rowOut, std::int32_t j, std::int32_t x0)
{
    return rowOut + (static_cast<std::ptrdiff_t>(j) * kChunkBytes -
                     static_cast<std::ptrdiff_t>(x0) * static_cast<std::ptrdiff_t>(kBytesPerPixel));
}

inline const std::uint8_t* ChunkMask(const Tables& t, std::int32_t window, std::int32_t chunk)
{
    return t.chunkMasks + (static_cast<std::size_t>(window) * t.chunks + chunk) * kChunkBytes;
}

void NearestScalar(const Tables& t, const Picture& p)
{
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (StartRow<false>(t, p, y, r)) {
            NearestColumns(t, r.row0, p.x0, p.x1, r.out, p.x0);
        }
    }
}

void BilinearScalar(const Tables& t, const Picture& p)
{
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (StartRow<true>(t, p, y, r)) {
            BilinearColumns(t, r.row0, r.row1, t.dy[y], t.dy256[y], p.x0, p.x1, r.out, p.x0);
        }
    }
}

#ifdef SCALE_IMAGE2_X86

// b0..b3 g0..g3 r0..r3 (and four bytes more) to b0 g0 r0 b1 g1 r1 ...
#define SCALE_IMAGE2_INTERLEAVE 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1

inline __m128i Load128(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

inline void Store12(std::uint8_t* d, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(d + 8, &last, sizeof last);
}

// ---- SSSE3: one group of four pixels at a time.

// A group's windows of one source row, loaded once for all three colours.
template <int kWindows>
struct Windows128 {
    __m128i w[kWindows];
};

template <int kWindows>
__attribute__((target("ssse3"))) inline Windows128<kWindows> LoadWindows128(const Tables& t, const std::uint8_t* row,
                                                                           std::int32_t g)
{
    Windows128<kWindows> v;
    for (int k = 0; k < kWindows; ++k) {
        v.w[k] = Load128(row + t.windowStart[static_cast<std::size_t>(k) * t.groups + g]);
    }
    return v;
}

// One colour of a group: each 32-bit element holds the left neighbour's
// byte in its low half and the right neighbour's in its high half.
template <int kWindows, int kMasks>
__attribute__((target("ssse3"))) inline __m128i Pick128(const Tables& t, const Windows128<kWindows>& v,
                                                       std::int32_t g, int mask)
{
    __m128i picked = _mm_shuffle_epi8(v.w[0], Load128(Mask(t, kMasks, 0, mask, g)));
    if constexpr (kWindows == 2) {
        picked = _mm_or_si128(picked, _mm_shuffle_epi8(v.w[1], Load128(Mask(t, kMasks, 1, mask, g))));
    }
    return picked;
}

// One colour's blend of four pixels, shifted back; no weight sum exceeds
// 256, so the sum stays below 2^16 and the modulo of the arithmetic never acts.
template <int kWindows>
__attribute__((target("ssse3"))) inline __m128i Colour128(const Tables& t, const Windows128<kWindows>& top,
                                                         const Windows128<kWindows>& bottom, std::int32_t g, int c,
                                                         __m128i wTop, __m128i wBottom)
{
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(Pick128<kWindows, kBilinearMasks>(t, top, g, c), wTop),
                                      _mm_madd_epi16(Pick128<kWindows, kBilinearMasks>(t, bottom, g, c), wBottom));
    return _mm_srli_epi32(sum, kWeightShift);
}

// One usable group of four pixels; kept: the row's kept weights, or null.
template <int kWindows>
__attribute__((target("ssse3"))) inline void BilinearGroup128(const Tables& t, const std::uint8_t* row0,
                                                             const std::uint8_t* row1, const std::uint32_t* kept,
                                                             __m128 vdy, __m128 vdy256, std::int32_t g,
                                                             std::uint8_t* d)
{
    const std::int32_t x = g * kGroupColumns;
    __m128i top, bottom;
    if (kept != nullptr) {
        top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + x));
        bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + t.width + x));
    } else {
        const __m128 dx = _mm_loadu_ps(t.dx256 + x);
        const __m128 dxdy = _mm_mul_ps(dx, vdy);
        const __m128i w00 =
            _mm_cvttps_epi32(_mm_add_ps(_mm_sub_ps(_mm_loadu_ps(t.omdx256 + x), vdy256), dxdy));
        const __m128i w01 = _mm_cvttps_epi32(_mm_sub_ps(dx, dxdy));
        const __m128i w10 = _mm_cvttps_epi32(_mm_sub_ps(vdy256, dxdy));
        const __m128i w11 = _mm_cvttps_epi32(dxdy);
        top = _mm_or_si128(w00, _mm_slli_epi32(w01, 16));
        bottom = _mm_or_si128(w10, _mm_slli_epi32(w11, 16));
    }
    const Windows128<kWindows> src0 = LoadWindows128<kWindows>(t, row0, g);
    const Windows128<kWindows> src1 = LoadWindows128<kWindows>(t, row1, g);
    const __m128i b = Colour128<kWindows>(t, src0, src1, g, 0, top, bottom);
    const __m128i gr = Colour128<kWindows>(t, src0, src1, g, 1, top, bottom);
    const __m128i r = Colour128<kWindows>(t, src0, src1, g, 2, top, bottom);
    const __m128i bg = _mm_packs_epi32(b, gr);
    const __m128i rr = _mm_packs_epi32(r, r);
    Store12(d, _mm_shuffle_epi8(_mm_packus_epi16(bg, rr), _mm_setr_epi8(SCALE_IMAGE2_INTERLEAVE)));
}

template <int kWindows>
__attribute__((target("ssse3"))) void BilinearGroups128(const Tables& tables, const Picture& p)
{
    const Tables t = tables;
    std::int32_t first = 0, end = 0;
    GroupRange(p, t.groups, first, end);
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (!StartRow<true>(t, p, y, r)) {
            continue;
        }
        const std::uint8_t* const row0 = r.row0;
        const std::uint8_t* const row1 = r.row1;
        std::uint8_t* const out = r.out;
        const float dy = t.dy[y];
        const float dy256 = t.dy256[y];
        const __m128 vdy = _mm_set1_ps(dy);
        const __m128 vdy256 = _mm_set1_ps(dy256);
        const std::uint32_t* kept = KeptWeights(t, y);
        BilinearColumns(t, row0, row1, dy, dy256, p.x0, first * kGroupColumns, out, p.x0);
        for (std::int32_t g = first; g < end; ++g) {
            const std::int32_t x = g * kGroupColumns;
            std::uint8_t* d = out + static_cast<std::size_t>(x - p.x0) * kBytesPerPixel;
            if (!t.usable[g]) {
                BilinearColumns(t, row0, row1, dy, dy256, x, x + kGroupColumns, out, p.x0);
                continue;
            }
            BilinearGroup128<kWindows>(t, row0, row1, kept, vdy, vdy256, g, d);
        }
        BilinearColumns(t, row0, row1, dy, dy256, end * kGroupColumns, p.x1, out, p.x0);
    }
}

// One chunk: its window (or two) of the source row, shuffled into place.
template <int kWindows>
__attribute__((target("ssse3"))) inline void NearestChunk128(const Tables& t, const std::uint8_t* row, std::int32_t j,
                                                             std::uint8_t* d)
{
    const std::uint8_t* from = row + t.chunkStart[j];
    __m128i v = _mm_shuffle_epi8(Load128(from), Load128(ChunkMask(t, 0, j)));
    if constexpr (kWindows == 2) {
        v = _mm_or_si128(v, _mm_shuffle_epi8(Load128(from + kWindowBytes), Load128(ChunkMask(t, 1, j))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

template <int kWindows>
__attribute__((target("ssse3"))) void NearestChunks128(const Tables& tables, const Picture& p)
{
    const Tables t = tables;
    std::int32_t first = 0, end = 0;
    ChunkRange(t, p, first, end);
    const std::int64_t from = std::int64_t{p.x0} * static_cast<std::int64_t>(kBytesPerPixel);
    const std::int64_t to = std::int64_t{p.x1} * static_cast<std::int64_t>(kBytesPerPixel);
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (!StartRow<false>(t, p, y, r)) {
            continue;
        }
        const std::uint8_t* const row = r.row0;
        std::uint8_t* const out = r.out;
        NearestBytes(t, row, from, std::int64_t{first} * kChunkBytes, out, p);
        for (std::int32_t j = first; j < end; ++j) {
            if (t.chunkUsable[j]) {
                NearestChunk128<kWindows>(t, row, j, ChunkOut(out, j, p.x0));
            } else {
                NearestBytes(t, row, std::int64_t{j} * kChunkBytes, std::int64_t{j + 1} * kChunkBytes, out, p);
            }
        }
        NearestBytes(t, row, std::int64_t{end} * kChunkBytes, to, out, p);
    }
}

// ---- AVX2: two groups (eight pixels) at a time, one in each 128-bit lane.

__attribute__((target("avx2"))) inline __m256i Load2x128(const std::uint8_t* low, const std::uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

__attribute__((target("avx2"))) inline __m256i Load256(const std::uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Two lanes of 12 bytes each to 24 bytes in a row.
__attribute__((target("avx2"))) inline void Store24(std::uint8_t* d, __m256i v)
{
    v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(v, 1));
}

// The windows of groups g and g + 1 of one source row, one group per lane.
template <int kWindows>
struct Windows256 {
    __m256i w[kWindows];
};

template <int kWindows>
__attribute__((target("avx2"))) inline Windows256<kWindows> LoadWindows256(const Tables& t, const std::uint8_t* row,
                                                                          std::int32_t g)
{
    Windows256<kWindows> v;
    for (int k = 0; k < kWindows; ++k) {
        const std::uint32_t* starts = t.windowStart + static_cast<std::size_t>(k) * t.groups + g;
        v.w[k] = Load2x128(row + starts[0], row + starts[1]);
    }
    return v;
}

template <int kWindows, int kMasks>
__attribute__((target("avx2"))) inline __m256i Pick256(const Tables& t, const Windows256<kWindows>& v, std::int32_t g,
                                                      int mask)
{
    __m256i picked = _mm256_shuffle_epi8(v.w[0], Load256(Mask(t, kMasks, 0, mask, g)));
    if constexpr (kWindows == 2) {
        picked = _mm256_or_si256(picked, _mm256_shuffle_epi8(v.w[1], Load256(Mask(t, kMasks, 1, mask, g))));
    }
    return picked;
}

// One colour's sums of eight pixels, not yet shifted back; no weight sum
// exceeds 256, so a sum stays below 2^16 and the modulo never acts.
template <int kWindows>
__attribute__((target("avx2"))) inline __m256i Sum256(const Tables& t, const Windows256<kWindows>& top,
                                                     const Windows256<kWindows>& bottom, std::int32_t g, int c,
                                                     __m256i wTop, __m256i wBottom)
{
    return _mm256_add_epi32(_mm256_madd_epi16(Pick256<kWindows, kBilinearMasks>(t, top, g, c), wTop),
                            _mm256_madd_epi16(Pick256<kWindows, kBilinearMasks>(t, bottom, g, c), wBottom));
}

// Three colours of eight pixels, each sum in a 32-bit element, to 24 bytes.
// The shifts and masks put b, g and r into one element per pixel, so that a
// single shuffle per lane drops the fourth bytes. `overlap`: the four bytes
// after the 24 may be written, as the next pixels overwrite them.
__attribute__((target("avx2"))) inline void StoreSums256(std::uint8_t* d, __m256i b, __m256i g, __m256i r,
                                                        bool overlap)
{
    const __m256i low = _mm256_set1_epi32(0xFF00);
    const __m256i pixel = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(b, kWeightShift), _mm256_and_si256(g, low)),
        _mm256_and_si256(_mm256_slli_epi32(r, kWeightShift), _mm256_set1_epi32(0xFF0000)));
    const __m256i compact = _mm256_shuffle_epi8(
        pixel, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                12, 13, 14, -1, -1, -1, -1));
    if (overlap) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(compact));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(compact, 1));
    } else {
        Store24(d, compact);
    }
}

// The part of one row that the loop below takes in one go: pairs of usable
// groups, each written with an overlapping store.
struct Run256 {
    const std::uint8_t* row0;
    const std::uint8_t* row1;
    // Group g's entries: its window starts, its first mask and usable flag.
    const std::uint32_t* windowStart;
    const std::uint8_t* masks;
    const std::uint8_t* usable;
    // Column x's kept weights (the upper row's a row of weights further on),
    // or column x's 256 dx and 256 (1 - dx).
    const std::uint32_t* kept;
    const float* dx256;
    const float* omdx256;
    std::uint8_t* out;
    // Bytes from one mask of a group to the next, entries from one window
    // start of a group to the next, entries from a kept top weight to its
    // bottom one.
    std::ptrdiff_t maskStride;
    std::ptrdiff_t windowStride;
    std::ptrdiff_t keptStride;
    float dy, dy256;
};

// One colour's sums of a pair of groups: mask c of each window picks the
// colour's neighbours of both source rows.
template <int kWindows, bool kOneRow>
__attribute__((target("avx2"), always_inline)) inline __m256i RunSum256(const Windows256<kWindows>& w0,
                                                                       const Windows256<kWindows>& w1,
                                                                       const std::uint8_t* m, std::ptrdiff_t ms,
                                                                       int c, __m256i top, __m256i bottom)
{
    const __m256i mask0 = Load256(m + c * ms);
    __m256i p0 = _mm256_shuffle_epi8(w0.w[0], mask0);
    __m256i p1 = kOneRow ? p0 : _mm256_shuffle_epi8(w1.w[0], mask0);
    if constexpr (kWindows == 2) {
        const __m256i mask1 = Load256(m + (kBilinearMasks + c) * ms);
        p0 = _mm256_or_si256(p0, _mm256_shuffle_epi8(w0.w[1], mask1));
        if constexpr (!kOneRow) {
            p1 = _mm256_or_si256(p1, _mm256_shuffle_epi8(w1.w[1], mask1));
        }
    }
    if constexpr (kOneRow) {
        return _mm256_madd_epi16(p0, top);
    } else {
        return _mm256_add_epi32(_mm256_madd_epi16(p0, top), _mm256_madd_epi16(p1, bottom));
    }
}

// Up to `pairs` pairs of groups from where `a` points, while both groups of
// a pair are usable; returns the pairs done. Every table is read through a
// pointer that moves on by one pair, and the loop calls nothing, so its
// values stay in registers; indexing the tables by group number inside the
// row's loop, beside the plain loop's values, kept half of them on the
// stack. It is not inlined so that the register allocation of the row's
// other loops does not reach into it.
template <int kWindows, bool kOneRow, bool kKept>
__attribute__((target("avx2"), noinline)) std::int32_t BilinearRun256(const Run256& a, std::int32_t pairs)
{
    const std::uint8_t* const row0 = a.row0;
    const std::uint8_t* const row1 = a.row1;
    const std::uint32_t* ws = a.windowStart;
    const std::uint8_t* m = a.masks;
    const std::uint8_t* usable = a.usable;
    const std::uint32_t* kept = a.kept;
    const float* dx256 = a.dx256;
    const float* omdx256 = a.omdx256;
    std::uint8_t* d = a.out;
    const std::ptrdiff_t ms = a.maskStride;
    const std::ptrdiff_t wss = a.windowStride;
    const std::ptrdiff_t ks = a.keptStride;
    const __m256 vdy = _mm256_set1_ps(a.dy);
    const __m256 vdy256 = _mm256_set1_ps(a.dy256);
    const __m256i low = _mm256_set1_epi32(0xFF00);
    const __m256i high = _mm256_set1_epi32(0xFF0000);
    const __m256i compactMask =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                         14, -1, -1, -1, -1);
    const __m256i joinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    constexpr std::ptrdiff_t kPairColumns = 2 * kGroupColumns;
    constexpr std::ptrdiff_t kPairMaskBytes = 2 * kWindowBytes;
    std::int32_t done = 0;
    for (; done < pairs; ++done) {
        if ((usable[0] & usable[1]) == 0) {
            break;
        }
        __m256i top, bottom = _mm256_setzero_si256();  // bottom stays unused for one source row
        if constexpr (kKept) {
            top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept));
            bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept + ks));
        } else {
            const __m256 dx = _mm256_loadu_ps(dx256);
            const __m256 dxdy = _mm256_mul_ps(dx, vdy);
            const __m256i w00 =
                _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(omdx256), vdy256), dxdy));
            const __m256i w01 = _mm256_cvttps_epi32(_mm256_sub_ps(dx, dxdy));
            top = _mm256_or_si256(w00, _mm256_slli_epi32(w01, 16));
            if constexpr (!kOneRow) {
                const __m256i w10 = _mm256_cvttps_epi32(_mm256_sub_ps(vdy256, dxdy));
                const __m256i w11 = _mm256_cvttps_epi32(dxdy);
                bottom = _mm256_or_si256(w10, _mm256_slli_epi32(w11, 16));
            }
        }
        Windows256<kWindows> w0, w1;
        for (int k = 0; k < kWindows; ++k) {
            const std::uint32_t lowStart = ws[k * wss];
            const std::uint32_t highStart = ws[k * wss + 1];
            w0.w[k] = Load2x128(row0 + lowStart, row0 + highStart);
            if constexpr (!kOneRow) {
                w1.w[k] = Load2x128(row1 + lowStart, row1 + highStart);
            }
        }
        // Written out per colour: a loop over an array of sums stayed in memory.
        const __m256i sums[kBilinearMasks] = {RunSum256<kWindows, kOneRow>(w0, w1, m, ms, 0, top, bottom),
                                              RunSum256<kWindows, kOneRow>(w0, w1, m, ms, 1, top, bottom),
                                              RunSum256<kWindows, kOneRow>(w0, w1, m, ms, 2, top, bottom)};
        const __m256i pixel = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(sums[0], kWeightShift), _mm256_and_si256(sums[1], low)),
            _mm256_and_si256(_mm256_slli_epi32(sums[2], kWeightShift), high));
        // The 24 bytes to the front and one 32-byte store; the next pair
        // overwrites the eight bytes after them.
        const __m256i compact =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixel, compactMask), joinLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), compact);
        ws += 2;
        m += kPairMaskBytes;
        usable += 2;
        if constexpr (kKept) {
            kept += kPairColumns;
        } else {
            dx256 += kPairColumns;
            omdx256 += kPairColumns;
        }
        d += kPairColumns * static_cast<std::ptrdiff_t>(kBytesPerPixel);
    }
    return done;
}

// One row's groups [first, end). kOneRow: the row's 256 dy is below 1, so
// w10 and w11 truncate to 0 in every pixel and the upper source row adds
// nothing; it is not read. kept: the row's kept weights, or null.
template <int kWindows, bool kOneRow>
__attribute__((target("avx2"))) inline void BilinearRow256(const Tables& t, const std::uint8_t* row0,
                                                          const std::uint8_t* row1, float dy, float dy256,
                                                          const std::uint32_t* kept, std::int32_t first,
                                                          std::int32_t end, std::uint8_t* out, std::int32_t x0,
                                                          std::int32_t x1)
{
    // Pixels past which an overlapping store's extra bytes still land in the row.
    constexpr std::int32_t kOverlapPixels = 3;
    // A pair from group g on is stored overlapping while its first column
    // is at most this one; the runs take pairs whose second group lies
    // below overlapEnd.
    const std::int32_t lastOverlapColumn = x1 - 2 * kGroupColumns - kOverlapPixels;
    const std::int32_t overlapEnd = lastOverlapColumn < 0 ? 0 : lastOverlapColumn / kGroupColumns + 2;
    Run256 a{row0,    row1,    nullptr, nullptr, nullptr, nullptr, t.dx256, t.omdx256, nullptr,
             static_cast<std::ptrdiff_t>(t.groups) * kWindowBytes, t.groups, t.width, dy, dy256};
    std::int32_t g = first;
    while (g < end) {
        const std::int32_t x = g * kGroupColumns;
        const std::int32_t runEnd = overlapEnd < end ? overlapEnd : end;
        if (g + 1 < runEnd && t.usable[g] && t.usable[g + 1]) {
            a.windowStart = t.windowStart + g;
            a.masks = Mask(t, kBilinearMasks, 0, 0, g);
            a.usable = t.usable + g;
            a.out = out + static_cast<std::size_t>(x - x0) * kBytesPerPixel;
            const std::int32_t pairs = (runEnd - g) / 2;
            std::int32_t done = 0;
            if (kept != nullptr) {
                a.kept = kept + x;
                done = BilinearRun256<kWindows, kOneRow, true>(a, pairs);
            } else {
                a.dx256 = t.dx256 + x;
                a.omdx256 = t.omdx256 + x;
                done = BilinearRun256<kWindows, kOneRow, false>(a, pairs);
            }
            g += 2 * done;
            continue;
        }
        if (g + 1 >= end || !t.usable[g] || !t.usable[g + 1]) {
            // One group alone (odd group counts, or a neighbour the windows
            // cannot serve) in one lane; the plain loop only where the
            // windows do not hold the group's bytes.
            if (t.usable[g]) {
                BilinearGroup128<kWindows>(t, row0, row1, kept, _mm_set1_ps(dy), _mm_set1_ps(dy256), g,
                                           out + static_cast<std::size_t>(x - x0) * kBytesPerPixel);
            } else {
                BilinearColumns(t, row0, row1, dy, dy256, x, x + kGroupColumns, out, x0);
            }
            ++g;
            continue;
        }
        // The last pair of the row, whose store must not pass its end.
        __m256i top, bottom;
        if (kept != nullptr) {
            top = Load256(reinterpret_cast<const std::uint8_t*>(kept + x));
            bottom = Load256(reinterpret_cast<const std::uint8_t*>(kept + t.width + x));
        } else {
            const __m256 vdy = _mm256_set1_ps(dy);
            const __m256 vdy256 = _mm256_set1_ps(dy256);
            const __m256 dx = _mm256_loadu_ps(t.dx256 + x);
            const __m256 dxdy = _mm256_mul_ps(dx, vdy);
            const __m256i w00 =
                _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(t.omdx256 + x), vdy256), dxdy));
            const __m256i w01 = _mm256_cvttps_epi32(_mm256_sub_ps(dx, dxdy));
            top = _mm256_or_si256(w00, _mm256_slli_epi32(w01, 16));
            if constexpr (!kOneRow) {
                const __m256i w10 = _mm256_cvttps_epi32(_mm256_sub_ps(vdy256, dxdy));
                const __m256i w11 = _mm256_cvttps_epi32(dxdy);
                bottom = _mm256_or_si256(w10, _mm256_slli_epi32(w11, 16));
            } else {
                bottom = _mm256_setzero_si256();
            }
        }
        const Windows256<kWindows> src0 = LoadWindows256<kWindows>(t, row0, g);
        __m256i b, gr, r;
        if constexpr (kOneRow) {
            b = _mm256_madd_epi16(Pick256<kWindows, kBilinearMasks>(t, src0, g, 0), top);
            gr = _mm256_madd_epi16(Pick256<kWindows, kBilinearMasks>(t, src0, g, 1), top);
            r = _mm256_madd_epi16(Pick256<kWindows, kBilinearMasks>(t, src0, g, 2), top);
        } else {
            const Windows256<kWindows> src1 = LoadWindows256<kWindows>(t, row1, g);
            b = Sum256<kWindows>(t, src0, src1, g, 0, top, bottom);
            gr = Sum256<kWindows>(t, src0, src1, g, 1, top, bottom);
            r = Sum256<kWindows>(t, src0, src1, g, 2, top, bottom);
        }
        StoreSums256(out + static_cast<std::size_t>(x - x0) * kBytesPerPixel, b, gr, r,
                     x + 2 * kGroupColumns + kOverlapPixels <= x1);
        g += 2;
    }
}

template <int kWindows>
__attribute__((target("avx2"))) void BilinearGroups256(const Tables& tables, const Picture& p)
{
    // A copy the stores below cannot alias, so its fields stay in registers.
    const Tables t = tables;
    std::int32_t first = 0, end = 0;
    GroupRange(p, t.groups, first, end);
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (!StartRow<true>(t, p, y, r)) {
            continue;
        }
        const float dy = t.dy[y];
        const float dy256 = t.dy256[y];
        const std::uint32_t* kept = KeptWeights(t, y);
        BilinearColumns(t, r.row0, r.row1, dy, dy256, p.x0, first * kGroupColumns, r.out, p.x0);
        if (dy256 < 1.0f) {
            BilinearRow256<kWindows, true>(t, r.row0, r.row1, dy, dy256, kept, first, end, r.out, p.x0, p.x1);
        } else {
            BilinearRow256<kWindows, false>(t, r.row0, r.row1, dy, dy256, kept, first, end, r.out, p.x0, p.x1);
        }
        BilinearColumns(t, r.row0, r.row1, dy, dy256, end * kGroupColumns, p.x1, r.out, p.x0);
    }
}

// Two chunks at a time, one in each 128-bit lane: every byte of the 32 is
// an output byte, so one store writes them.
template <int kWindows>
__attribute__((target("avx2"))) void NearestChunks256(const Tables& tables, const Picture& p)
{
    const Tables t = tables;
    std::int32_t first = 0, end = 0;
    ChunkRange(t, p, first, end);
    const std::int64_t from = std::int64_t{p.x0} * static_cast<std::int64_t>(kBytesPerPixel);
    const std::int64_t to = std::int64_t{p.x1} * static_cast<std::int64_t>(kBytesPerPixel);
    Row r;
    for (std::int32_t y = p.y0; y < p.y1; ++y) {
        if (!StartRow<false>(t, p, y, r)) {
            continue;
        }
        const std::uint8_t* const row = r.row0;
        std::uint8_t* const out = r.out;
        NearestBytes(t, row, from, std::int64_t{first} * kChunkBytes, out, p);
        std::int32_t j = first;
        while (j + 1 < end) {
            if (!(t.chunkUsable[j] & t.chunkUsable[j + 1])) {
                // Rare (row ends, steep shrinking): one chunk on its own.
                if (t.chunkUsable[j]) {
                    NearestChunk128<kWindows>(t, row, j, ChunkOut(out, j, p.x0));
                } else {
                    NearestBytes(t, row, std::int64_t{j} * kChunkBytes, std::int64_t{j + 1} * kChunkBytes, out, p);
                }
                ++j;
                continue;
            }
            const std::uint8_t* a = row + t.chunkStart[j];
            const std::uint8_t* b = row + t.chunkStart[j + 1];
            __m256i v = _mm256_shuffle_epi8(Load2x128(a, b), Load256(ChunkMask(t, 0, j)));
            if constexpr (kWindows == 2) {
                v = _mm256_or_si256(v, _mm256_shuffle_epi8(Load2x128(a + kWindowBytes, b + kWindowBytes),
                                                           Load256(ChunkMask(t, 1, j))));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ChunkOut(out, j, p.x0)), v);
            j += 2;
        }
        if (j < end) {
            if (t.chunkUsable[j]) {
                NearestChunk128<kWindows>(t, row, j, ChunkOut(out, j, p.x0));
            } else {
                NearestBytes(t, row, std::int64_t{j} * kChunkBytes, std::int64_t{j + 1} * kChunkBytes, out, p);
            }
        }
        NearestBytes(t, row, std::int64_t{end} * kChunkBytes, to, out, p);
    }
}

#undef SCALE_IMAGE2_INTERLEAVE

#endif  // SCALE_IMAGE2_X86

}  // namespace

void AllowAvx2(bool allowed) { g_avx2Allowed.store(allowed, std::memory_order_relaxed); }

bool Supported(Kernel kernel)
{
#ifdef SCALE_IMAGE2_X86
    // A scaler may be built by a static constructor, before the processor
    // was identified for the program.
    __builtin_cpu_init();
#endif
    switch (kernel) {
    case Kernel::Scalar:
        return true;
#ifdef SCALE_IMAGE2_X86
    case Kernel::Ssse3:
        return __builtin_cpu_supports("ssse3");
    case Kernel::Avx2:
        return g_avx2Allowed.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2");
#else
    case Kernel::Ssse3:
    case Kernel::Avx2:
        return false;
#endif
    }
    return false;
}

Kernel Best()
{
    for (Kernel k : {Kernel::Avx2, Kernel::Ssse3}) {
        if (Supported(k)) {
            return k;
        }
    }
    return Kernel::Scalar;
}

void Nearest(Kernel kernel, const Tables& t, const Picture& p)
{
#ifdef SCALE_IMAGE2_X86
    if (kernel == Kernel::Avx2 && t.chunkWindows == 1) return NearestChunks256<1>(t, p);
    if (kernel == Kernel::Avx2 && t.chunkWindows == 2) return NearestChunks256<2>(t, p);
    if (kernel != Kernel::Scalar && t.chunkWindows == 1) return NearestChunks128<1>(t, p);
    if (kernel != Kernel::Scalar && t.chunkWindows == 2) return NearestChunks128<2>(t, p);
#else
    (void)kernel;
#endif
    NearestScalar(t, p);
}

void Bilinear(Kernel kernel, const Tables& t, const Picture& p)
{
#ifdef SCALE_IMAGE2_X86
    if (kernel == Kernel::Avx2 && t.windows == 1) return BilinearGroups256<1>(t, p);
    if (kernel == Kernel::Avx2 && t.windows == 2) return BilinearGroups256<2>(t, p);
    if (kernel != Kernel::Scalar && t.windows == 1) return BilinearGroups128<1>(t, p);
    if (kernel != Kernel::Scalar && t.windows == 2) return BilinearGroups128<2>(t, p);
#else
    (void)kernel;
#endif
    BilinearScalar(t, p);
}

}  // namespace scale_image2_kernels
