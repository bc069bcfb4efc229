#pragma once
// Black for the parts of an output picture that the camera picture does not
// reach, in either picture layout: zero bytes for BGR, and the YUY2 pixel
// "Y 16, chroma 128" repeated. Every output frame with a border is filled
// this way, up to 1.2 MB of it a frame, so the YUY2 pattern goes out in
// whole vector stores (32 bytes with AVX2, else 16) like the C library's
// memset does for BGR; only an odd last pixel or two is written alone.
//
// Thread rule: pure functions; any thread.
// Lock rule: none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/media/FramePixels.h"

namespace black_fill {

// Which stores fill the YUY2 pattern; Best() is the widest the processor has.
enum class Stores { Plain, Sse2, Avx2 };
bool Supported(Stores stores);
Stores Best();

// Fills `bytes` bytes from `to`, which starts at a pixel, with YUY2 black
// in whole pixels (an odd last byte stays as it is); `stores` must be
// supported.
void FillYuy2(std::uint8_t* to, std::size_t bytes, Stores stores);

// Fills `bytes` bytes from `to`, which starts at a pixel, with black in the
// layout `pixels`, with the widest stores. Inline, since the program calls
// it for every row's border.
inline void Fill(platform::FramePixels pixels, std::uint8_t* to, std::size_t bytes) {
    if (pixels == platform::FramePixels::Yuy2TopDown) {
        FillYuy2(to, bytes, Best());
    } else {
        std::memset(to, 0, bytes);
    }
}

}  // namespace black_fill
