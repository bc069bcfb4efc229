#pragma once
// Turns a YUY2 picture of the frame path into the 24-bit BGR bottom-up
// picture that previews, snapshots, the web image and the shared-memory ring
// take. Only what somebody looks at is converted, so it is done on demand.
#include <cstdint>

namespace platform {

// `yuy2`: rows top-down, width x 2 bytes each, width even; `bgr`: rows
// bottom-up, width x 3 bytes each. False (nothing written) for a bad size.
bool Yuy2ToBgr24BottomUp(const std::uint8_t* yuy2, int width, int height, std::uint8_t* bgr);

}  // namespace platform
