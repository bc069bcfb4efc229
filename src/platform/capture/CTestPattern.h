#pragma once
#include <cstdint>
#include <vector>

namespace platform::capture {

// The simulated cameras' moving picture, 24-bit (blue, green, red), rows
// bottom-up of width x 3 bytes. What it shows, so that crop, zoom and pan
// can be seen and tested:
// - red grows from the left edge to the right, green from the bottom to the top;
// - a white border two pixels wide marks the edges;
// - a black cross through the centre with a white square on it;
// - a magenta arrow above the centre points up;
// - a cyan bar moves to the right by kBarStep pixels a frame;
// - the frame number, as 32 blocks (white 1, black 0, lowest bit at the
//   left) in a row just above the bottom border.
// Thread rule: one thread (each camera's streaming thread has its own).
// Lock rule: none.
class CTestPattern {
public:
    static constexpr int kBorder = 2;
    static constexpr int kBarStep = 4;
    static constexpr int kCounterBits = 32;

    // Draws frame `frame`; the still parts are drawn once per size.
    void Render(std::uint8_t* picture, int width, int height, std::uint64_t frame);

    // Reads the frame number back from a picture drawn by Render (after any
    // lossless path); false when the counter row is not there.
    static bool ReadFrameNumber(const std::uint8_t* picture, int width, int height, std::uint32_t* frame);

    static int CounterBlock(int width);

private:
    void DrawStill(int width, int height);

    std::vector<std::uint8_t> m_still;
    int m_width = 0, m_height = 0;
};

}  // namespace platform::capture
