/*
 * Draws a moving picture whose frame number can be read back from its pixels. Render copies a
 * cached still image, then adds a sliding bar and a row of black and white blocks that hold the
 * number in binary. ReadFrameNumber finds those blocks again from the same margin and block size,
 * so the two must change together.
 */
#include "platform/capture/CTestPattern.h"

#include <algorithm>
#include <cstring>

namespace platform::capture {
namespace {

constexpr int kCounterMargin = CTestPattern::kBorder + 2;  // distance of the counter from the bottom-left corner
constexpr std::uint8_t kBackgroundBlue = 64;

// Rows are packed with no padding, three bytes a pixel in blue, green, red order. Nothing is
// checked here; Fill does the clipping for its callers.
void Put(std::uint8_t* pic, int width, int x, int row, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = pic + (static_cast<std::size_t>(row) * width + x) * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

void Fill(std::uint8_t* pic, int width, int height, int x0, int row0, int w, int h, std::uint8_t b, std::uint8_t g,
          std::uint8_t r) {
    for (int row = std::max(row0, 0); row < std::min(row0 + h, height); ++row)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, width); ++x) Put(pic, width, x, row, b, g, r);
}

}  // namespace

int CTestPattern::CounterBlock(int width) {
    // At least 1 keeps the blocks visible in a narrow picture, where they may run past the edge
    // and be clipped.
    return std::clamp((width - 2 * kCounterMargin) / kCounterBits, 1, 8);
}

void CTestPattern::DrawStill(int width, int height) {
    m_still.assign(static_cast<std::size_t>(width) * height * 3, 0);
    std::uint8_t* pic = m_still.data();
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            Put(pic, width, x, row, kBackgroundBlue, static_cast<std::uint8_t>(row * 255 / std::max(height - 1, 1)),
                static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1)));
    // Edges.
    Fill(pic, width, height, 0, 0, width, kBorder, 255, 255, 255);
    Fill(pic, width, height, 0, height - kBorder, width, kBorder, 255, 255, 255);
    Fill(pic, width, height, 0, 0, kBorder, height, 255, 255, 255);
    Fill(pic, width, height, width - kBorder, 0, kBorder, height, 255, 255, 255);
    // Centre cross and square.
    const int cx = width / 2, cy = height / 2;
    Fill(pic, width, height, 0, cy - 1, width, 2, 0, 0, 0);
    Fill(pic, width, height, cx - 1, 0, 2, height, 0, 0, 0);
    // For 640 by 480 this gives 480 / 30 = 16 pixels.
    const int square = std::max(4, std::min(width, height) / 30);
    Fill(pic, width, height, cx - square / 2, cy - square / 2, square, square, 255, 255, 255);
    // An arrow pointing up between the centre and the top: rows bottom-up, so "up" is a larger row.
    const int arrowHeight = std::max(4, height / 6);
    const int base = cy + height / 12;
    for (int i = 0; i < arrowHeight; ++i) {
        // The half width shrinks as the row rises. At 640 by 480 the arrow has 80 rows from row
        // 280: the first has half = 80 * 40 / 80 = 40, so 81 pixels, and the last has 1 * 40 / 80
        // = 0, a tip of one pixel.
        const int half = (arrowHeight - i) * std::max(width / 16, 2) / arrowHeight;
        Fill(pic, width, height, cx - half, base + i, 2 * half + 1, 1, 255, 0, 255);
    }
    m_width = width;
    m_height = height;
}

void CTestPattern::Render(std::uint8_t* picture, int width, int height, std::uint64_t frame) {
    if (width <= 0 || height <= 0) return;
    if (width != m_width || height != m_height) DrawStill(width, height);
    // Copying the whole still also wipes the previous bar and counter; the caller's buffer must
    // hold width * height * 3 bytes.
    std::memcpy(picture, m_still.data(), m_still.size());
    const int barWidth = std::max(width / 32, 2);
    // The remainder is taken in 64 bits, so a large frame number still gives a column inside the
    // picture.
    const int barX = static_cast<int>((frame * kBarStep) % static_cast<std::uint64_t>(width));
    Fill(picture, width, height, barX, height / 4, barWidth, height / 2, 255, 255, 0);
    const int block = CounterBlock(width);
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // The lowest bit is leftmost: frame 5, binary 101, makes blocks 0 and 2 white. Bits above
        // kCounterBits are not drawn, so the number wraps.
        const std::uint8_t v = ((frame >> bit) & 1) ? 255 : 0;
        Fill(picture, width, height, kCounterMargin + bit * block, kCounterMargin, block, block, v, v, v);
    }
}

bool CTestPattern::ReadFrameNumber(const std::uint8_t* picture, int width, int height, std::uint32_t* frame) {
    const int block = CounterBlock(width);
    // A picture too small for the whole counter is refused, since some blocks would be cut off.
    if (kCounterMargin * 2 + kCounterBits * block > width || kCounterMargin + block > height) return false;
    std::uint32_t value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // Sampled at the block's middle, where lossy compression blurs least from the neighbours.
        const int x = kCounterMargin + bit * block + block / 2, row = kCounterMargin + block / 2;
        const std::uint8_t* p = picture + (static_cast<std::size_t>(row) * width + x) * 3;
        const int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 96 && level < 160) return false;  // neither white nor black: not a counter
        if (level >= 160) value |= 1u << bit;
    }
    *frame = value;
    return true;
}

}  // namespace platform::capture
