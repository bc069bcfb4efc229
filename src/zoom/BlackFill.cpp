#include "zoom/BlackFill.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BLACK_FILL_X86 1
#endif

namespace black_fill {
namespace {

// Y then chroma, as the bytes lie in memory.
constexpr std::uint16_t kYuy2BlackPixel =
    static_cast<std::uint16_t>(platform::kYuy2BlackLuma | (platform::kYuy2NeutralChroma << 8));
constexpr std::size_t kYuy2PixelBytes = 2;

void PlainYuy2(std::uint8_t* to, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        to[kYuy2PixelBytes * i] = platform::kYuy2BlackLuma;
        to[kYuy2PixelBytes * i + 1] = platform::kYuy2NeutralChroma;
    }
}

#ifdef BLACK_FILL_X86
// The pattern is the same at every pixel, so any 2-byte-aligned offset of a
// vector store gives the same bytes: the tail is one store ending at the end
// (overlapping what is already written) instead of a loop.
void Sse2Yuy2(std::uint8_t* to, std::size_t pixels) {
    constexpr std::size_t kStore = 16;
    const std::size_t bytes = pixels * kYuy2PixelBytes;
    if (bytes < kStore) return PlainYuy2(to, pixels);
    const __m128i black = _mm_set1_epi16(static_cast<short>(kYuy2BlackPixel));
    std::size_t at = 0;
    for (; at + kStore <= bytes; at += kStore) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), black);
    if (at < bytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - kStore), black);
}

__attribute__((target("avx2"))) void Avx2Yuy2(std::uint8_t* to, std::size_t pixels) {
    constexpr std::size_t kStore = 32;
    const std::size_t bytes = pixels * kYuy2PixelBytes;
    if (bytes < kStore) return Sse2Yuy2(to, pixels);
    const __m256i black = _mm256_set1_epi16(static_cast<short>(kYuy2BlackPixel));
    std::size_t at = 0;
    for (; at + 2 * kStore <= bytes; at += 2 * kStore) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), black);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at + kStore), black);
    }
    if (at + kStore <= bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), black);
        at += kStore;
    }
    if (at < bytes) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - kStore), black);
}
#endif

}  // namespace

bool Supported(Stores stores) {
    switch (stores) {
    case Stores::Plain:
        return true;
#ifdef BLACK_FILL_X86
    case Stores::Sse2:
        return true;  // every x86-64 processor
    case Stores::Avx2:
        // May run before the program identified the processor (a static constructor).
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

Stores Best() {
    static const Stores best = Supported(Stores::Avx2) ? Stores::Avx2
                               : Supported(Stores::Sse2) ? Stores::Sse2
                                                         : Stores::Plain;
    return best;
}

void FillYuy2(std::uint8_t* to, std::size_t bytes, Stores stores) {
    const std::size_t count = bytes / kYuy2PixelBytes;
    switch (stores) {
#ifdef BLACK_FILL_X86
    case Stores::Avx2:
        return Avx2Yuy2(to, count);
    case Stores::Sse2:
        return Sse2Yuy2(to, count);
#endif
    default:
        return PlainYuy2(to, count);
    }
}

}  // namespace black_fill
