#pragma once
// The per-pixel loops of scale_image2 for YUY2 pictures (Y0 U Y1 V a pixel
// pair). They read the same row and column tables as the RGB loops: the
// source columns come from the RGB byte offsets (three bytes a pixel), and a
// pixel pair of the output takes its colour from the source pair that holds
// the source pixel of the pair's first pixel (nearest) or from the two
// nearest source pairs (bilinear). The per-column byte offsets are built
// apart from the loops, so that the caller can keep them while the sizes stay.
//
// Nearest also has an SSSE3 loop: every byte of a destination row is one
// source byte, so each 16-byte chunk of the row that takes its bytes from
// one 16-byte window of the source row (enlarging, and shrinking a little)
// is one shuffle; the other chunks and the row's tail go byte by byte. It
// gives the plain loop's bytes. Bilinear stays plain: it is a few
// instructions a pixel.
//
// Thread rule: pure functions; any thread.
// Lock rule: none.
#include <cstdint>

#include "zoom/scale_image2_kernels.h"

namespace scale_image2_kernels {

// Column entries per destination column of the nearest and bilinear loops.
// Nearest: luma and chroma offsets per column, then per 16-byte chunk its
// window start (-1: byte by byte) and its shuffle mask (four entries).
inline constexpr std::int32_t kYuy2NearestEntries = 3;
inline constexpr std::int32_t kYuy2ChunkEntries = 1 + kWindowBytes / 4;
inline constexpr std::int32_t kYuy2BilinearEntries = 6;

// Where the source pixels lie: the source pointer of a Picture points at a
// pixel pair, `offset` (0 or 1) pixels before the tables' column 0, and
// `pixels` pixels of each row may be read from there. A lone last pixel
// (odd `pixels`) has no V: colour then comes from the pair before it, and a
// row of a single pixel has none at all (its U stands in for V; see the
// caller).
struct Yuy2Source {
    std::int32_t offset;
    std::int32_t pixels;
};

// Fill `columns` (kYuy2*Entries * (x1 - x0) entries) for destination
// columns [x0, x1) of the built tables.
void NearestYuy2Columns(const Tables& t, std::int32_t x0, std::int32_t x1, Yuy2Source source, std::int32_t* columns);
void BilinearYuy2Columns(const Tables& t, std::int32_t x0, std::int32_t x1, Yuy2Source source,
                         std::int32_t* columns);

// `p` as for the RGB loops, with two bytes a pixel; the destination row
// starts at a pixel pair. An odd p.x1 - p.x0 ends the row in a lone pixel
// that gets its Y and U. `columns` from the matching *Columns call.
// `simd`: the SSSE3 loop (only where the processor has SSSE3).
void NearestYuy2(const Tables& t, const Picture& p, const std::int32_t* columns, bool simd);
void BilinearYuy2(const Tables& t, const Picture& p, const std::int32_t* columns);

}  // namespace scale_image2_kernels
