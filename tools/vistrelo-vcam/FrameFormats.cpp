#include "FrameFormats.h"

#include <cstdio>
#include <cstring>

namespace {

// BT.601 limited range: the published coefficients scaled by 2^16, rounded.
constexpr int kHalf = 1 << 15;
std::uint8_t Luma(int r, int g, int b) {
    return static_cast<std::uint8_t>(((16829 * r + 33039 * g + 6416 * b + kHalf) >> 16) + 16);
}
std::uint8_t ChromaU(int r, int g, int b) {
    return static_cast<std::uint8_t>(((-9714 * r - 19070 * g + 28784 * b + kHalf) >> 16) + 128);
}
std::uint8_t ChromaV(int r, int g, int b) {
    return static_cast<std::uint8_t>(((28784 * r - 24103 * g - 4681 * b + kHalf) >> 16) + 128);
}

}  // namespace

std::vector<std::uint8_t> MakePpm(const std::uint8_t* bgrBottomUp, int width, int height) {
    char header[64];
    const int headerLength = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(headerLength) + row * height);
    std::memcpy(file.data(), header, static_cast<std::size_t>(headerLength));
    std::uint8_t* out = file.data() + headerLength;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bgrBottomUp + row * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return file;
}

std::string MakeStreamHeader(int width, int height) {
    char header[96];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", width, height, kStreamFrameRate);
    return header;
}

void AppendStreamFrame(const std::uint8_t* bgrBottomUp, int width, int height, std::vector<std::uint8_t>* out) {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t markerLength = std::strlen(kStreamFrameMarker);
    const std::size_t start = out->size();
    out->resize(start + markerLength + 3 * plane);
    std::memcpy(out->data() + start, kStreamFrameMarker, markerLength);
    std::uint8_t* y = out->data() + start + markerLength;
    std::uint8_t* u = y + plane;
    std::uint8_t* v = u + plane;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int line = 0; line < height; ++line) {
        const std::uint8_t* in = bgrBottomUp + row * static_cast<std::size_t>(height - 1 - line);
        for (int x = 0; x < width; ++x, in += 3) {
            const int b = in[0], g = in[1], r = in[2];
            *y++ = Luma(r, g, b);
            *u++ = ChromaU(r, g, b);
            *v++ = ChromaV(r, g, b);
        }
    }
}
