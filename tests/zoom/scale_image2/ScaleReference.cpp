/*
 * Works out, one output pixel at a time, the picture, pans and flags a frame should have.
 * ExpectedFrame clamps the zooms and then takes one of three paths: a zoom near 1 places the
 * camera picture unscaled, a picture that would overflow the output on both axes is cropped first
 * and the crop scaled, and otherwise the whole camera is scaled into a cache and placed centred.
 * Both scaling paths sample through ScaledPixel, which reads its input through a PixelSource, so
 * the storage behind that source must outlive its use. DistinctPicture supplies cameras in which a
 * misplaced pixel shows.
 */
#include "ScaleReference.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace scaletest {

Picture::Picture(std::int32_t w, std::int32_t h, std::uint8_t fill)
    : width(w), height(h), bytes(std::size_t(w) * std::size_t(h) * 3, fill)
{
}

Picture DistinctPicture(std::int32_t w, std::int32_t h)
{
    Picture p(w, h);
    // Distinctness holds up to 2^24 pixels. Pixel 0 gets 0x5A5A5A and pixel 1 gets 0xF891D3,
    // stored lowest byte first.
    for (std::uint32_t i = 0; i < std::uint32_t(w) * std::uint32_t(h); ++i) {
        // An odd factor is invertible modulo 2^24, so no two pixels match.
        const std::uint32_t v = (i * 0x9E3779u + 0x5A5A5Au) & 0xFFFFFFu;
        p.bytes[i * 3 + 0] = std::uint8_t(v);
        p.bytes[i * 3 + 1] = std::uint8_t(v >> 8);
        p.bytes[i * 3 + 2] = std::uint8_t(v >> 16);
    }
    return p;
}

namespace {

struct Axis {
    std::int32_t s0;
    std::int32_t s1;
    float d;
};

// Maps a destination position to its two source neighbours and the fraction between them. The
// second neighbour stops at the last one: for 4 scaled to 8, position 7 gives 3.5, so s0 and s1
// are both 3 and d is 0.5.
Axis MapAxis(std::int32_t srcSize, std::int32_t dstSize, std::int32_t pos)
{
    const float ratio = float(double(srcSize) / double(dstSize));
    const float f = float(pos) * ratio;
    Axis a;
    a.s0 = std::int32_t(f);
    a.s1 = a.s0 >= srcSize - 1 ? a.s0 : a.s0 + 1;
    a.d = f - float(a.s0);
    return a;
}

// Truncates, so the four weights may add up to less than 256. With dx and dy at 0.3 they are 125,
// 53, 53 and 23, together 254, and a flat 255 comes out as 253.
std::uint32_t Trunc256(float v) { return std::uint16_t(std::int32_t(v * 256.0f)); }

}  // namespace

Pixel ScaledPixel(const PixelSource& src, std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh,
                  std::int32_t x, std::int32_t y, bool bilinear)
{
    const Axis ax = MapAxis(sw, dw, x);
    const Axis ay = MapAxis(sh, dh, y);
    const std::uint8_t* p00 = src(ax.s0, ay.s0);
    Pixel out{};
    if (!bilinear) {
        // Nearest takes the truncated position, not the rounded one: 3.8 reads column 3.
        out = {p00[0], p00[1], p00[2]};
        return out;
    }
    const std::uint8_t* p01 = src(ax.s1, ay.s0);
    const std::uint8_t* p10 = src(ax.s0, ay.s1);
    const std::uint8_t* p11 = src(ax.s1, ay.s1);
    const float dx = ax.d;
    const float dy = ay.d;
    const std::uint32_t w11 = Trunc256(dx * dy);
    const std::uint32_t w00 = Trunc256(1.0f - dx - dy + dx * dy);
    const std::uint32_t w01 = Trunc256(dx - dx * dy);
    const std::uint32_t w10 = Trunc256(dy - dx * dy);
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t sum = p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11;
        out[c] = std::uint8_t((sum % 65536u) >> 8);
    }
    return out;
}

namespace {

float Clamp(float z) { return std::min(std::max(z, 0.1f), 10.0f); }

// A width that is already a multiple of 4 still grows by 4: 318 gives 320, but 320 gives 324.
std::int32_t Aligned(std::int32_t w) { return w + 4 - w % 4; }

// Clamps pan to +-limit; returns the two "at limit" flag bits of the axis.
std::uint8_t ClampAxis(std::int32_t& pan, std::int32_t limit, std::uint8_t positive, std::uint8_t negative)
{
    pan = std::min(std::max(pan, -limit), limit);
    // With a limit of 0 both bits are set. One spare column does that, since 1 / 2 is 0, even
    // though the caller has set canPan.
    return std::uint8_t((pan == limit ? positive : 0) | (pan == -limit ? negative : 0));
}

}  // namespace

Frame ExpectedFrame(const Picture& camera, std::int32_t outW, std::int32_t outH, std::int32_t panX,
                    std::int32_t panY, float zoomX, float zoomY, std::int32_t quality)
{
    const bool bilinear = quality != 0;
    zoomX = Clamp(zoomX);
    zoomY = Clamp(zoomY);
    Frame f;
    f.output = Picture(outW, outH);
    const PixelSource cam = [&camera](std::int32_t x, std::int32_t y) { return camera.At(x, y); };

    PixelSource placed = cam;
    std::int32_t srcW = camera.width;
    std::int32_t srcH = camera.height;
    // zoomX alone decides whether the frame counts as scaled; 1.005 does not.
    if (std::fabs(zoomX - 1.0f) >= 0.01f) {
        const std::int32_t sw = std::int32_t(float(camera.width) * zoomX);
        const std::int32_t sh = std::int32_t(float(camera.height) * zoomY);
        if (sw > outW && sh > outH) {
            // A 320-wide output at zoom 2 needs 160 columns, aligned to 164. The minimum matters
            // when aligning overshoots: a 318-wide camera at 1.012 gives 316, aligned to 320, and
            // is held at 318, which leaves no room to pan.
            const std::int32_t cw = std::min(Aligned(std::int32_t(float(outW) / zoomX)), camera.width);
            const std::int32_t ch = std::int32_t(float(outH) / zoomY);
            if (camera.width > cw) {
                f.canPan = 1;
                f.flags |= ClampAxis(panX, (camera.width - cw) / 2, 0x04, 0x08);
            } else {
                panX = 0;
                f.flags |= 0x0C;
            }
            if (camera.height > ch) {
                f.canPan = 1;
                f.flags |= ClampAxis(panY, (camera.height - ch) / 2, 0x01, 0x02);
            } else {
                panY = 0;
                f.flags |= 0x03;
            }
            // The clamped pan keeps the crop inside the camera: for 164 of 320 columns the start
            // is 78 plus at most 78, and 156 + 164 is 320.
            const std::int32_t left = (camera.width - cw) / 2 + panX;
            const std::int32_t bottom = (camera.height - ch) / 2 + panY;
            const PixelSource crop = [&](std::int32_t x, std::int32_t y) { return camera.At(left + x, bottom + y); };
            for (std::int32_t y = 0; y < outH; ++y) {
                for (std::int32_t x = 0; x < outW; ++x) {
                    const Pixel p = ScaledPixel(crop, cw, ch, outW, outH, x, y, bilinear);
                    std::copy(p.begin(), p.end(), &f.output.bytes[(std::size_t(y) * outW + x) * 3]);
                }
            }
            f.panX = panX;
            f.panY = panY;
            return f;
        }
        srcW = Aligned(sw);
        srcH = sh;
        // The scaled picture is computed on demand; a cache keeps the check fast.
        auto cache = std::make_shared<std::vector<Pixel>>(std::size_t(srcW) * std::size_t(srcH));
        for (std::int32_t y = 0; y < srcH; ++y) {
            for (std::int32_t x = 0; x < srcW; ++x) {
                (*cache)[std::size_t(y) * srcW + x] =
                    ScaledPixel(cam, camera.width, camera.height, srcW, srcH, x, y, bilinear);
            }
        }
        // The lambda shares ownership of the cache, which keeps the returned pixel pointers valid
        // after this block has ended.
        placed = [cache, srcW](std::int32_t x, std::int32_t y) { return (*cache)[std::size_t(y) * srcW + x].data(); };
    }

    if (outW >= srcW) {
        panX = 0;
        f.flags |= 0x0C;
    } else {
        f.canPan = 1;
        f.flags |= ClampAxis(panX, (srcW - outW) / 2, 0x04, 0x08);
    }
    if (outH >= srcH) {
        panY = 0;
        f.flags |= 0x03;
    } else {
        f.canPan = 1;
        f.flags |= ClampAxis(panY, (srcH - outH) / 2, 0x01, 0x02);
    }
    const std::int32_t w = std::min(outW, srcW);
    const std::int32_t h = std::min(outH, srcH);
    // On each axis either the output or the source gets an offset. A picture 84 wide in 320 starts
    // at output column 118; one 324 wide starts at source column 2 plus the pan.
    const std::int32_t outLeft = (outW - w) / 2;
    const std::int32_t outBottom = (outH - h) / 2;
    const std::int32_t srcLeft = w < srcW ? (srcW - w) / 2 + panX : 0;
    const std::int32_t srcBottom = h < srcH ? (srcH - h) / 2 + panY : 0;
    for (std::int32_t y = 0; y < outH; ++y) {
        for (std::int32_t x = 0; x < outW; ++x) {
            // Pixels outside stay at the zero fill of f.output, which makes the black border.
            const bool inside = x >= outLeft && x < outLeft + w && y >= outBottom && y < outBottom + h;
            std::uint8_t* d = &f.output.bytes[(std::size_t(y) * outW + x) * 3];
            if (inside) {
                const std::uint8_t* s = placed(x - outLeft + srcLeft, y - outBottom + srcBottom);
                std::copy(s, s + 3, d);
            }
        }
    }
    f.panX = panX;
    f.panY = panY;
    return f;
}

}  // namespace scaletest
