#pragma once
// The per-pixel loops of scale_image2 for YUY2 pictures (Y0 U Y1 V a pixel
// pair). They read the same row and column tables as the RGB loops: the
// source columns come from the RGB byte offsets (three bytes a pixel), and a
// pixel pair of the output takes its colour from the source pair that holds
// the source pixel of the pair's first pixel (nearest) or from the two
// nearest source pairs (bilinear). Plain loops only: they are a few
// instructions a pixel, and the emulated processors of our test machines run
// plain code far faster than SIMD.
//
// Thread rule: pure functions; any thread.
// Lock rule: none.
#include <cstdint>

#include "zoom/scale_image2_kernels.h"

namespace scale_image2_kernels {

// Per destination column entries the loops need, for `columns` columns.
inline constexpr std::int32_t kYuy2ColumnEntries = 6;

// `p` as for the RGB loops, with two bytes a pixel; p.x1 - p.x0 even, the
// source width even. `columns` holds kYuy2ColumnEntries * (p.x1 - p.x0)
// entries of scratch.
void NearestYuy2(const Tables& t, const Picture& p, std::int32_t* columns);
void BilinearYuy2(const Tables& t, const Picture& p, std::int32_t srcWidth, std::int32_t* columns);

}  // namespace scale_image2_kernels
