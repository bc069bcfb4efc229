#pragma once
// The per-pixel loops of scale_image2: one plain version and SIMD versions
// that must give the same bytes. They read the same offset and weight tables;
// none of them allocates.
// Thread rule: pure functions; any thread.
// Lock rule: none.
#include <cstddef>
#include <cstdint>

namespace scale_image2_kernels {

inline constexpr std::size_t kBytesPerPixel = 3;
// Weights are fractions of 1 << kWeightShift; a blend is shifted back by it.
inline constexpr unsigned kWeightShift = 8;

// Which implementation of the loops runs; SSSE3 only where the processor
// reports it. Measured on the development machine, AVX2 versions (gathers,
// 256-bit lanes, broadcast weight loads) were no faster: the loop is bound by
// the shuffles that place pixels and weights, and wider lanes add as many.
enum class Kernel { Scalar, Ssse3 };

// One entry per destination pixel, row after row.
struct Tables {
    const std::uint32_t* o00;
    const std::uint32_t* o01;
    const std::uint32_t* o10;
    const std::uint32_t* o11;
    // w00, w01, w10, w11 of each pixel side by side (kWeightsPerPixel entries).
    const std::uint16_t* weights;
};

// Where each weight sits among a pixel's four: the top pair, then the bottom
// pair, each in the order of its two neighbours.
inline constexpr std::size_t kW00 = 0;
inline constexpr std::size_t kW01 = 1;
inline constexpr std::size_t kW10 = 2;
inline constexpr std::size_t kW11 = 3;
inline constexpr std::size_t kWeightsPerPixel = 4;

struct Picture {
    const std::uint8_t* src;
    std::uint8_t* dst;
    std::int32_t dstWidth;
    std::int32_t dstHeight;
    // The SIMD loops take a row's source rows from its first pixel and the
    // columns from the first destination row, and read a few bytes beyond a
    // pixel; the first fastColumns columns of every row allow both (a right
    // neighbour exists and the wide reads stay inside the source row). The
    // plain loop does the rest of each row.
    std::int32_t fastColumns;
};

// True when this processor can run `kernel`.
bool Supported(Kernel kernel);
// The fastest kernel this processor can run.
Kernel Best();

// Wide reads of a pixel that nearest and bilinear loops need inside the row:
// a column may take the SIMD loop while its offset plus this many bytes stays
// within the source row.
inline constexpr std::uint32_t kNearestReadBytes = 4;
inline constexpr std::uint32_t kBilinearReadBytes = 8;

void Nearest(Kernel kernel, const Tables& t, const Picture& p);
void Bilinear(Kernel kernel, const Tables& t, const Picture& p);

}  // namespace scale_image2_kernels
