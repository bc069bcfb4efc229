#pragma once
#include <cstdint>
#include <vector>

#include "platform/media/Guid.h"

namespace platform::capture {

// Turns a 24-bit bottom-up picture into what a camera of another subtype
// delivers (YUY2, NV12, I420/IYUV top-down as those formats are, MJPG as a
// JPEG image, dvsd as a DV-sized frame without picture content).
// Thread rule: one thread.
// Lock rule: none.
class CFrameEncoder {
public:
    static constexpr int kJpegQuality = 85;
    static constexpr std::size_t kDvFrameBytes = 120000;  // one NTSC DV frame

    // Bytes written into `out` (capacity `capacity`), or 0 on failure.
    std::size_t Encode(const GUID& subtype, const std::uint8_t* bottomUpBgr, int width, int height, std::uint8_t* out,
                       std::size_t capacity);

    // Largest output of one frame (the buffer size a camera asks for).
    static std::size_t MaxFrameBytes(const GUID& subtype, int width, int height);

private:
    std::vector<std::uint8_t> m_planes;
};

}  // namespace platform::capture
