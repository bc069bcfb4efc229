#include "zoom/scale_image2_kernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCALE_IMAGE2_X86 1
#endif

namespace scale_image2_kernels {
namespace {

inline void NearestPixel(const Tables& t, const Picture& p, std::size_t i)
{
    std::memcpy(p.dst + i * kBytesPerPixel, p.src + t.o00[i], kBytesPerPixel);
}

inline void BilinearPixel(const Tables& t, const Picture& p, std::size_t i)
{
    const std::uint8_t* s00 = p.src + t.o00[i];
    const std::uint8_t* s01 = p.src + t.o01[i];
    const std::uint8_t* s10 = p.src + t.o10[i];
    const std::uint8_t* s11 = p.src + t.o11[i];
    const std::uint16_t* w = t.weights + i * kWeightsPerPixel;
    const unsigned w00 = w[kW00];
    const unsigned w01 = w[kW01];
    const unsigned w10 = w[kW10];
    const unsigned w11 = w[kW11];
    std::uint8_t* d = p.dst + i * kBytesPerPixel;
    for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
        // The sum is taken modulo 2^16 before the shift.
        const auto sum = static_cast<std::uint16_t>(s00[c] * w00 + s01[c] * w01 + s10[c] * w10 + s11[c] * w11);
        d[c] = static_cast<std::uint8_t>(sum >> kWeightShift);
    }
}

#ifdef SCALE_IMAGE2_X86

// The wide loads below read a 32- or 64-bit word at an unaligned address.
inline __m128i Load32(const std::uint8_t* at)
{
    std::int32_t v;
    std::memcpy(&v, at, sizeof v);
    return _mm_cvtsi32_si128(v);
}

inline __m128i Load64(const std::uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

// Pixel x and its right neighbour, b0 g0 r0 b1 g1 r1 (and two more bytes),
// become the 16-bit pairs (b0 b1) (g0 g1) (r0 r1) (0 0), so that one
// multiply-add per row gives s0 * w0 + s1 * w1 for each colour.
#define SCALE_IMAGE2_PAIRS 0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1
// Drops the fourth byte of each of four pixels.
#define SCALE_IMAGE2_COMPACT 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1

__attribute__((target("ssse3"))) inline void Store4Pixels(std::uint8_t* d, __m128i px)
{
    px = _mm_shuffle_epi8(px, _mm_setr_epi8(SCALE_IMAGE2_COMPACT));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), px);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(px, 8)));
    std::memcpy(d + 8, &last, sizeof last);
}

// One pixel from both source rows: top and bottom hold the pixel's weight
// pair (w00, w01) and (w10, w11) in every 32-bit element.
__attribute__((target("ssse3"))) inline __m128i Blend(const std::uint8_t* row0, const std::uint8_t* row1,
                                                     std::uint32_t column, __m128i top, __m128i bottom)
{
    const __m128i pairs = _mm_setr_epi8(SCALE_IMAGE2_PAIRS);
    const __m128i s0 = _mm_shuffle_epi8(Load64(row0 + column), pairs);
    const __m128i s1 = _mm_shuffle_epi8(Load64(row1 + column), pairs);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(s0, top), _mm_madd_epi16(s1, bottom));
    // (sum mod 2^16) >> 8, so that nothing saturates in the packs that follow.
    return _mm_and_si128(_mm_srli_epi32(sum, kWeightShift), _mm_set1_epi32(0xFF));
}

// Four blended pixels, each as 32-bit b g r 0, to 12 bytes.
__attribute__((target("ssse3"))) inline void Store4Blended(std::uint8_t* d, __m128i p0, __m128i p1, __m128i p2,
                                                          __m128i p3)
{
    Store4Pixels(d, _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
}

// Pixel k of a group of four; a and b hold the weights of pixels 0-1 and 2-3.
template <int k>
__attribute__((target("ssse3"))) inline __m128i BlendAt(const std::uint8_t* row0, const std::uint8_t* row1,
                                                       const std::uint32_t* columns, __m128i a, __m128i b)
{
    const __m128i v = k < 2 ? a : b;
    const __m128i top = _mm_shuffle_epi32(v, k % 2 == 0 ? 0x00 : 0xAA);
    const __m128i bottom = _mm_shuffle_epi32(v, k % 2 == 0 ? 0x55 : 0xFF);
    return Blend(row0, row1, columns[k], top, bottom);
}

__attribute__((target("ssse3"))) void BilinearSsse3(const Tables& t, const Picture& p)
{
    constexpr std::int32_t kGroup = 4;
    // The first destination row starts at source row 0, so its offsets are the columns' own.
    const std::uint32_t* const columns = t.o00;
    const std::int32_t end = p.fastColumns - p.fastColumns % kGroup;
    const auto width = static_cast<std::size_t>(p.dstWidth);
    for (std::int32_t y = 0; y < p.dstHeight; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        // Locals, so that the stores below cannot make the compiler reload them.
        const std::uint8_t* const row0 = p.src + t.o00[rowStart];
        const std::uint8_t* const row1 = p.src + t.o10[rowStart];
        const std::uint16_t* w = t.weights + rowStart * kWeightsPerPixel;
        std::uint8_t* d = p.dst + rowStart * kBytesPerPixel;
        std::int32_t x = 0;
        for (; x < end; x += kGroup, d += kGroup * kBytesPerPixel, w += kGroup * kWeightsPerPixel) {
            // Two pixels' weights per load, spread to each pixel by shuffles.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * kWeightsPerPixel));
            const std::uint32_t* c = columns + x;
            Store4Blended(d, BlendAt<0>(row0, row1, c, a, b), BlendAt<1>(row0, row1, c, a, b),
                          BlendAt<2>(row0, row1, c, a, b), BlendAt<3>(row0, row1, c, a, b));
        }
        for (auto rest = static_cast<std::size_t>(x); rest < width; ++rest) {
            BilinearPixel(t, p, rowStart + rest);
        }
    }
}

__attribute__((target("ssse3"))) void NearestSsse3(const Tables& t, const Picture& p)
{
    constexpr std::int32_t kGroup = 4;
    const std::uint32_t* columns = t.o00;
    const std::int32_t end = p.fastColumns - p.fastColumns % kGroup;
    const auto width = static_cast<std::size_t>(p.dstWidth);
    for (std::int32_t y = 0; y < p.dstHeight; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        const std::uint8_t* row = p.src + t.o00[rowStart];
        std::uint8_t* d = p.dst + rowStart * kBytesPerPixel;
        std::int32_t x = 0;
        for (; x < end; x += kGroup) {
            const __m128i lo = _mm_unpacklo_epi32(Load32(row + columns[x]), Load32(row + columns[x + 1]));
            const __m128i hi = _mm_unpacklo_epi32(Load32(row + columns[x + 2]), Load32(row + columns[x + 3]));
            Store4Pixels(d + static_cast<std::size_t>(x) * kBytesPerPixel, _mm_unpacklo_epi64(lo, hi));
        }
        for (auto rest = static_cast<std::size_t>(x); rest < width; ++rest) {
            NearestPixel(t, p, rowStart + rest);
        }
    }
}

#undef SCALE_IMAGE2_PAIRS
#undef SCALE_IMAGE2_COMPACT

#endif  // SCALE_IMAGE2_X86

}  // namespace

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
#else
    case Kernel::Ssse3:
        return false;
#endif
    }
    return false;
}

Kernel Best()
{
    if (Supported(Kernel::Ssse3)) {
        return Kernel::Ssse3;
    }
    return Kernel::Scalar;
}

void Nearest(Kernel kernel, const Tables& t, const Picture& p)
{
#ifdef SCALE_IMAGE2_X86
    if (kernel == Kernel::Ssse3) {
        NearestSsse3(t, p);
        return;
    }
#else
    (void)kernel;
#endif
    const std::size_t count = static_cast<std::size_t>(p.dstWidth) * static_cast<std::size_t>(p.dstHeight);
    for (std::size_t i = 0; i < count; ++i) {
        NearestPixel(t, p, i);
    }
}

void Bilinear(Kernel kernel, const Tables& t, const Picture& p)
{
#ifdef SCALE_IMAGE2_X86
    if (kernel == Kernel::Ssse3) {
        BilinearSsse3(t, p);
        return;
    }
#else
    (void)kernel;
#endif
    const std::size_t count = static_cast<std::size_t>(p.dstWidth) * static_cast<std::size_t>(p.dstHeight);
    for (std::size_t i = 0; i < count; ++i) {
        BilinearPixel(t, p, i);
    }
}

}  // namespace scale_image2_kernels
