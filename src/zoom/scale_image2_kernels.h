#pragma once
// The per-pixel loops of scale_image2: one plain version and SIMD versions
// that must give the same bytes. They read the same tables; none of them
// allocates.
//
// The mapping is separable: a destination pixel (x, y) takes its source
// columns from column x's entries and its source rows from row y's entries.
// The bilinear weights are not separable (each is truncated after the
// product of the column's and the row's fractions), so every loop computes
// the four weights of a pixel from its column's dx and its row's dy with the
// same single-precision steps as the table builder of old, instead of
// reading eight bytes of weights per pixel from memory.
//
// Thread rule: pure functions; any thread.
// Lock rule: none.
#include <cstddef>
#include <cstdint>

namespace scale_image2_kernels {

inline constexpr std::size_t kBytesPerPixel = 3;
// Weights are fractions of 1 << kWeightShift; a blend is shifted back by it.
inline constexpr unsigned kWeightShift = 8;

// Which implementation of the loops runs. The SIMD ones only where the
// processor reports the instructions.
enum class Kernel { Scalar, Ssse3, Avx2 };

// Destination columns are taken four at a time by the bilinear SIMD loops;
// each group reads its source bytes through one or two 16-byte windows of the
// source row.
inline constexpr std::int32_t kGroupColumns = 4;
inline constexpr std::int32_t kWindowBytes = 16;
inline constexpr std::int32_t kMaxWindows = 2;
// Shuffle masks per group and window: one per colour (each pixel's pair of
// left and right neighbour).
inline constexpr std::int32_t kBilinearMasks = 3;
// The nearest loops cut each destination row into 16-byte chunks, counted
// from the row's first byte, and fill a chunk with one shuffle of one window
// (or two adjacent ones, a 32-byte span) of the source row. Every byte of a
// chunk is an output byte, so the AVX2 loop stores two chunks as one 32-byte
// store; a chunk needs no whole pixels, and enlarging always fits one window.
inline constexpr std::int32_t kChunkBytes = 16;
inline constexpr std::int32_t kMaxChunkWindows = 2;
// At most this many bytes of kept weight rows, so they stay in the cache.
inline constexpr std::int64_t kWeightRowBudget = 256 * 1024;
inline constexpr std::int32_t kMaxKeptWeightRows = 64;

// The four weights of one pixel from its column's 256 dx and 256 (1 - dx)
// and its row's dy and 256 dy. Every value is 256 times a fraction of the
// weight formulas; scaling by a power of two commutes with each rounding
// (nothing comes near the denormal range), so the truncated results equal
// the formulas' weights of the unscaled fractions.
struct Weights {
    std::int32_t w00, w01, w10, w11;
};

inline Weights PixelWeights(float dx256, float omdx256, float dy, float dy256)
{
    const float dxdy = dx256 * dy;
    return {static_cast<std::int32_t>((omdx256 - dy256) + dxdy), static_cast<std::int32_t>(dx256 - dxdy),
            static_cast<std::int32_t>(dy256 - dxdy), static_cast<std::int32_t>(dxdy)};
}

struct Tables {
    // Per destination column: byte offsets of the left and right source
    // neighbours within a source row; 256 dx and 256 (1 - dx), where 1 - dx
    // is rounded to single precision before the exact scaling by 256.
    const std::uint32_t* col0;
    const std::uint32_t* col1;
    const float* dx256;
    const float* omdx256;
    // Per destination row: the lower and upper source rows, dy and 256 dy.
    const std::int32_t* row0;
    const std::int32_t* row1;
    const float* dy;
    const float* dy256;
    // Bilinear only: rows that share a dy share their weights, and few dy
    // values exist for most ratios, so the weight pairs of the first
    // distinct values are kept: per destination row the index of its
    // weight row or -1; weight row k holds width entries (w00 | w01 << 16)
    // and then width entries (w10 | w11 << 16).
    const std::int32_t* weightRow;
    const std::uint32_t* weights;
    std::int32_t width;
    // Bilinear only, per group of kGroupColumns destination columns: where
    // its windows start in the source row ([window][group]), its shuffle
    // masks ([window][mask][group][16 bytes]), and whether the windows hold
    // every byte the group needs inside the source row (1) or the plain loop
    // takes the group (0).
    const std::uint32_t* windowStart;
    const std::uint8_t* masks;
    const std::uint8_t* usable;
    std::int32_t groups;
    // 1 or 2 windows per group (0: no group is usable).
    std::int32_t windows;
    // Nearest only, per chunk of kChunkBytes destination row bytes: where its
    // window span starts in the source row, its shuffle masks
    // ([window][chunk][16 bytes]) and whether the span holds every byte the
    // chunk needs inside the source row (1) or the plain loop takes the
    // pixels that meet the chunk (0).
    const std::uint32_t* chunkStart;
    const std::uint8_t* chunkMasks;
    const std::uint8_t* chunkUsable;
    std::int32_t chunks;
    // 1 or 2 windows per chunk (0: no chunk is usable).
    std::int32_t chunkWindows;
};

// The destination rectangle [x0, x1) x [y0, y1) of the scaled picture whose
// tables were built; it is written row y at dst + (y - y0) * dstStride,
// column x at (x - x0) * 3 bytes into that row. Source row r starts at
// src + r * srcStride.
struct Picture {
    const std::uint8_t* src;
    std::ptrdiff_t srcStride;
    std::uint8_t* dst;
    std::ptrdiff_t dstStride;
    std::int32_t x0, x1, y0, y1;
};

// True when this processor can run `kernel` (and, for AVX2, it is allowed).
bool Supported(Kernel kernel);
// The fastest kernel this processor can run.
Kernel Best();
// Turns the AVX2 loops off (or on again) for the whole process: Best() and
// Supported() then behave as on a processor without AVX2. For tests and
// measurements.
void AllowAvx2(bool allowed);

void Nearest(Kernel kernel, const Tables& t, const Picture& p);
void Bilinear(Kernel kernel, const Tables& t, const Picture& p);

}  // namespace scale_image2_kernels
