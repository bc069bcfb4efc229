#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// How the pictures of one cropper connection are laid out. The cropper hands
// on what the camera gives when it can: a YUY2 camera keeps YUY2 from the
// camera to the virtual camera, so no frame is converted to RGB and back
// unless somebody looks at it in RGB (a preview, a snapshot, the web image,
// a reader of the shared-memory ring).
enum class FramePixels : std::uint8_t {
    // 24 bits a pixel in blue, green, red order, rows bottom-up, width x 3 bytes a row.
    Bgr24BottomUp,
    // Y0 U Y1 V for each pair of pixels, rows top-down, width x 2 bytes a
    // row; the width is even.
    Yuy2TopDown,
};

inline constexpr std::size_t FrameBytesPerPixel(FramePixels pixels) {
    return pixels == FramePixels::Yuy2TopDown ? 2 : 3;
}

// YUY2 black and mid-grey chroma (BT.601, limited range, as libyuv reads YUY2).
inline constexpr std::uint8_t kYuy2BlackLuma = 16;
inline constexpr std::uint8_t kYuy2NeutralChroma = 128;

}  // namespace platform
