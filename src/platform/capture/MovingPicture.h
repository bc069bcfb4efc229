#pragma once
// A photograph that moves over a simulated camera's picture along the path
// of its simulation entry, so that the auto-framing has a face to follow.
// The photograph is scaled to its size once, when it is loaded.
//
// Thread rule: Load on any thread before the stream; Draw and PositionAt on the camera's streaming thread.
// Error model: Load gives false with the reason.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/capture/SimulationFile.h"

namespace platform::capture {

class MovingPicture {
public:
    bool Load(const SimulatedMovingPicture& entry, std::string* error);
    bool Loaded() const { return m_size > 0; }

    // Its top-left corner (rows from the top) at this time of the stream.
    void PositionAt(std::uint64_t ms, int* x, int* y) const;
    // Draws it into a 24-bit picture, rows bottom-up, width x 3 bytes a row.
    void Draw(std::uint8_t* picture, int width, int height, std::uint64_t ms) const;

private:
    std::vector<std::uint8_t> m_bgr;  // m_size x m_size, rows top-down
    int m_size = 0;
    std::vector<PathPoint> m_path;
};

}  // namespace platform::capture
