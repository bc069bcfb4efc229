#include "FrameFormats.h"

#include <cstdio>
#include <cstring>
#include <numeric>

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

FrameRate RateOfInterval(std::int64_t interval) {
    if (interval <= 0) return {kFallbackFrameRate, 1};
    // Intervals are whole units, rounded or cut by the camera: 15 fps comes
    // as 666666 or 666667, 29.97 fps as 333666 or 333667.
    const auto roundsTo = [interval](std::int64_t num, std::int64_t den) {
        const std::int64_t exact = (kTimeUnitsPerSecond * den + num / 2) / num;
        return exact - interval <= 1 && interval - exact <= 1;
    };
    const std::int64_t whole = (kTimeUnitsPerSecond + interval / 2) / interval;
    if (whole > 0 && roundsTo(whole, 1)) return {whole, 1};
    const std::int64_t ntsc = (kTimeUnitsPerSecond * 1001 / 1000 + interval / 2) / interval;
    if (ntsc > 0 && roundsTo(ntsc * 1000, 1001)) return {ntsc * 1000, 1001};
    const std::int64_t divisor = std::gcd(kTimeUnitsPerSecond, interval);
    return {kTimeUnitsPerSecond / divisor, interval / divisor};
}

std::string MakeStreamHeader(int width, int height, FrameRate rate) {
    char header[128];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 C444\n", width, height,
                  static_cast<long long>(rate.numerator), static_cast<long long>(rate.denominator));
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
