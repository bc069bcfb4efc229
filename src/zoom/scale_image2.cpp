#include "zoom/scale_image2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr auto kBytesPerPixel = static_cast<std::int64_t>(scale_image2_kernels::kBytesPerPixel);
constexpr float kWeightScale = static_cast<float>(1u << scale_image2_kernels::kWeightShift);
constexpr std::int32_t kWidthAlignment = 4;

class HeapAllocator final : public IScaleImage2Allocator {
public:
    void* Allocate(std::size_t bytes) noexcept override { return std::malloc(bytes); }
    void Free(void* block) noexcept override { std::free(block); }
};

float ClampZoom(float zoom)
{
    // Written so that a NaN ends up at the lower limit instead of travelling on.
    if (!(zoom >= kScaleMinZoom)) {
        return kScaleMinZoom;
    }
    return zoom > kScaleMaxZoom ? kScaleMaxZoom : zoom;
}

// The next multiple of 4 strictly above w: a width already aligned still grows by 4.
std::int32_t AlignWidth(std::int32_t w) { return w + kWidthAlignment - (w % kWidthAlignment); }

// Truncates toward zero, so the four weights may sum to less than 256 and a
// blend come out up to 3 levels darker; that is part of the picture.
std::uint16_t Weight(float fraction)
{
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(fraction * kWeightScale));
}

// Clamps a pan offset to +-limit and reports which limits it sits at.
void ClampPan(std::int32_t& pan, std::int32_t limit, bool& atPositive, bool& atNegative)
{
    pan = std::clamp(pan, -limit, limit);
    atPositive = pan == limit;
    atNegative = pan == -limit;
}

template <typename T>
T* AllocateArray(IScaleImage2Allocator& allocator, std::int64_t count)
{
    return static_cast<T*>(allocator.Allocate(static_cast<std::size_t>(count) * sizeof(T)));
}

}  // namespace

IScaleImage2Allocator& IScaleImage2Allocator::Heap()
{
    static HeapAllocator heap;
    return heap;
}

scale_image2::scale_image2(IScaleImage2Allocator& allocator)
    : m_allocator(allocator), m_kernel(scale_image2_kernels::Best())
{
}

scale_image2::~scale_image2()
{
    m_allocator.Free(m_work);
    FreeTables();
}

bool scale_image2::SelectKernel(Kernel kernel)
{
    if (!scale_image2_kernels::Supported(kernel)) {
        return false;
    }
    m_kernel = kernel;
    return true;
}

void scale_image2::FreeTables()
{
    for (void* table : {static_cast<void*>(m_weights), static_cast<void*>(m_o00), static_cast<void*>(m_o01),
                        static_cast<void*>(m_o10), static_cast<void*>(m_o11)}) {
        m_allocator.Free(table);
    }
    m_weights = nullptr;
    m_o00 = m_o01 = m_o10 = m_o11 = nullptr;
}

bool scale_image2::GrowWork(std::int64_t bytes)
{
    if (bytes <= m_workCapacity) {
        return true;
    }
    m_allocator.Free(m_work);
    m_work = nullptr;
    m_workCapacity = 0;
    if (bytes > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    m_work = static_cast<std::uint8_t*>(m_allocator.Allocate(static_cast<std::size_t>(bytes)));
    if (m_work == nullptr) {
        return false;
    }
    m_workCapacity = static_cast<std::int32_t>(bytes);
    return true;
}

scale_image2_kernels::Tables scale_image2::KernelTables() const
{
    return {m_o00, m_o01, m_o10, m_o11, m_weights};
}

bool scale_image2::BuildNearestTables(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                                      std::int32_t dstHeight)
{
    return BuildTables(TableKind::Nearest, srcWidth, srcHeight, dstWidth, dstHeight);
}

bool scale_image2::BuildBilinearTables(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                                       std::int32_t dstHeight)
{
    return BuildTables(TableKind::Bilinear, srcWidth, srcHeight, dstWidth, dstHeight);
}

bool scale_image2::BuildTables(TableKind kind, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                               std::int32_t dstHeight)
{
    if (srcWidth == m_srcWidth && srcHeight == m_srcHeight && dstWidth == m_dstWidth && dstHeight == m_dstHeight) {
        return true;
    }
    const std::int64_t count = std::int64_t{dstWidth} * dstHeight;
    const std::int64_t srcBytes = std::int64_t{srcWidth} * srcHeight * kBytesPerPixel;
    if (count > std::numeric_limits<std::int32_t>::max() || srcBytes > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }

    if (count > m_tableCapacity) {
        // The new tables are complete before the old ones go, so a refusal
        // leaves the cache exactly as it was and still usable.
        auto* weights = AllocateArray<std::uint16_t>(m_allocator, count * scale_image2_kernels::kWeightsPerPixel);
        auto* o00 = AllocateArray<std::uint32_t>(m_allocator, count);
        auto* o01 = AllocateArray<std::uint32_t>(m_allocator, count);
        auto* o10 = AllocateArray<std::uint32_t>(m_allocator, count);
        auto* o11 = AllocateArray<std::uint32_t>(m_allocator, count);
        if (!weights || !o00 || !o01 || !o10 || !o11) {
            for (void* table : {static_cast<void*>(weights), static_cast<void*>(o00), static_cast<void*>(o01),
                                static_cast<void*>(o10), static_cast<void*>(o11)}) {
                m_allocator.Free(table);
            }
            return false;
        }
        FreeTables();
        m_weights = weights;
        m_o00 = o00;
        m_o01 = o01;
        m_o10 = o10;
        m_o11 = o11;
        m_tableCapacity = static_cast<std::int32_t>(count);
    }
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
    ++m_tableBuilds;

    // The ratios go through double and are then held in single precision;
    // every position below is single precision too. Each step matters: the
    // pictures must match to the bit.
    const float rx = static_cast<float>(static_cast<double>(srcWidth) / dstWidth);
    const float ry = static_cast<float>(static_cast<double>(srcHeight) / dstHeight);
    const bool weights = kind == TableKind::Bilinear;
    std::size_t i = 0;
    for (std::int32_t y = 0; y < dstHeight; ++y) {
        const float fy = static_cast<float>(y) * ry;
        // Rounding can never push a row past the picture for sizes that fit
        // the tables, but a read outside it must not be possible at all.
        const std::int32_t sy = std::min(static_cast<std::int32_t>(fy), srcHeight - 1);
        const std::int32_t sy1 = sy >= srcHeight - 1 ? sy : sy + 1;
        const float dy = fy - static_cast<float>(sy);
        const std::int64_t row0 = std::int64_t{sy} * srcWidth;
        const std::int64_t row1 = std::int64_t{sy1} * srcWidth;
        for (std::int32_t x = 0; x < dstWidth; ++x, ++i) {
            const float fx = static_cast<float>(x) * rx;
            const std::int32_t sx = std::min(static_cast<std::int32_t>(fx), srcWidth - 1);
            const std::int32_t sx1 = sx >= srcWidth - 1 ? sx : sx + 1;
            m_o00[i] = static_cast<std::uint32_t>((row0 + sx) * kBytesPerPixel);
            m_o01[i] = static_cast<std::uint32_t>((row0 + sx1) * kBytesPerPixel);
            m_o10[i] = static_cast<std::uint32_t>((row1 + sx) * kBytesPerPixel);
            m_o11[i] = static_cast<std::uint32_t>((row1 + sx1) * kBytesPerPixel);
            if (weights) {
                const float dx = fx - static_cast<float>(sx);
                const float dxdy = dx * dy;
                std::uint16_t* w = m_weights + i * scale_image2_kernels::kWeightsPerPixel;
                w[scale_image2_kernels::kW11] = Weight(dxdy);
                w[scale_image2_kernels::kW00] = Weight(1.0f - dx - dy + dxdy);
                w[scale_image2_kernels::kW01] = Weight(dx - dxdy);
                w[scale_image2_kernels::kW10] = Weight(dy - dxdy);
            }
        }
    }

    // Destination row 0 maps to source row 0, so its offsets are the columns' own.
    const std::uint32_t reach =
        weights ? scale_image2_kernels::kBilinearReadBytes : scale_image2_kernels::kNearestReadBytes;
    const std::int64_t rowBytes = std::int64_t{srcWidth} * kBytesPerPixel;
    std::int32_t fastColumns = 0;
    while (fastColumns < dstWidth && m_o00[fastColumns] + std::int64_t{reach} <= rowBytes) {
        ++fastColumns;
    }
    m_fastColumns = fastColumns;
    return true;
}

bool scale_image2::ScaleNearest(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight)
{
    if (dstWidth < 1 || dstHeight < 1) {
        return true;
    }
    if (!BuildNearestTables(srcWidth, srcHeight, dstWidth, dstHeight)) {
        return false;
    }
    scale_image2_kernels::Nearest(m_kernel, KernelTables(), {src, dst, dstWidth, dstHeight, m_fastColumns});
    return true;
}

bool scale_image2::ScaleBilinear(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                 std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight)
{
    if (dstWidth < 1 || dstHeight < 1) {
        return true;
    }
    if (!BuildBilinearTables(srcWidth, srcHeight, dstWidth, dstHeight)) {
        return false;
    }
    scale_image2_kernels::Bilinear(m_kernel, KernelTables(), {src, dst, dstWidth, dstHeight, m_fastColumns});
    return true;
}

bool scale_image2::Scale(std::int32_t quality, const std::uint8_t* src, std::int32_t srcWidth,
                         std::int32_t srcHeight, std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight)
{
    if (quality == kScaleQualityLow) {
        return ScaleNearest(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
    }
    return ScaleBilinear(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
}

void scale_image2::ScaleFrame(std::uint8_t** buffers, const std::int32_t* widths, const std::int32_t* heights,
                              std::int32_t& panX, std::int32_t& panY, std::int32_t& canPan, float zoomX, float zoomY,
                              std::uint8_t& edgeFlags, std::int32_t quality)
{
    std::uint8_t* const camera = buffers[0];
    std::uint8_t* const output = buffers[1];
    const std::int32_t cameraWidth = widths[0];
    const std::int32_t cameraHeight = heights[0];
    const std::int32_t outputWidth = widths[1];
    const std::int32_t outputHeight = heights[1];
    const auto usable = [](std::int32_t side) { return side >= 1 && side <= kScaleMaxSide; };
    if (camera == nullptr || output == nullptr || !usable(cameraWidth) || !usable(cameraHeight) ||
        !usable(outputWidth) || !usable(outputHeight)) {
        return;
    }

    // Both kinds of table share one cache, so a change of quality must not
    // find the other kind's tables under the same sizes.
    if (quality != m_lastQuality) {
        m_srcWidth = m_srcHeight = m_dstWidth = m_dstHeight = -1;
        m_lastQuality = quality;
    }
    GrowWork(std::int64_t{std::max(cameraWidth, outputWidth)} * std::max(cameraHeight, outputHeight) *
             kBytesPerPixel);
    zoomX = ClampZoom(zoomX);
    zoomY = ClampZoom(zoomY);

    const std::uint8_t* source = camera;
    std::int32_t sourceWidth = cameraWidth;
    std::int32_t sourceHeight = cameraHeight;
    if (!(std::fabs(zoomX - 1.0f) < kScaleUnityTolerance) && m_work != nullptr) {
        const auto scaledWidth = static_cast<std::int32_t>(static_cast<float>(cameraWidth) * zoomX);
        const auto scaledHeight = static_cast<std::int32_t>(static_cast<float>(cameraHeight) * zoomY);

        if (scaledWidth > outputWidth && scaledHeight > outputHeight) {
            // The enlarged picture overflows the output both ways: cut the
            // visible part out of the camera picture first, then enlarge only that.
            const std::int32_t cropWidth =
                std::min(AlignWidth(static_cast<std::int32_t>(static_cast<float>(outputWidth) / zoomX)), cameraWidth);
            const std::int32_t cropHeight = std::clamp(
                static_cast<std::int32_t>(static_cast<float>(outputHeight) / zoomY), std::int32_t{1}, cameraHeight);
            if (!GrowWork(std::int64_t{cropWidth} * cropHeight * kBytesPerPixel)) {
                return;
            }
            std::uint8_t flags = 0;
            std::int32_t pannable = 0;
            bool atPositive = false;
            bool atNegative = false;
            if (cameraWidth > cropWidth) {
                ClampPan(panX, (cameraWidth - cropWidth) / 2, atPositive, atNegative);
                pannable = 1;
                flags |= (atPositive ? kEdgeHorizontalPositive : 0) | (atNegative ? kEdgeHorizontalNegative : 0);
            } else {
                panX = 0;
                flags |= kEdgeNoHorizontalRoom;
            }
            if (cameraHeight > cropHeight) {
                ClampPan(panY, (cameraHeight - cropHeight) / 2, atPositive, atNegative);
                pannable = 1;
                flags |= (atPositive ? kEdgeVerticalPositive : 0) | (atNegative ? kEdgeVerticalNegative : 0);
            } else {
                panY = 0;
                flags |= kEdgeNoVerticalRoom;
            }

            const std::int64_t left = (cameraWidth - cropWidth) / 2 + panX;
            const std::int64_t bottom = (cameraHeight - cropHeight) / 2 + panY;
            const std::int64_t cropRow = std::int64_t{cropWidth} * kBytesPerPixel;
            const std::int64_t cameraRow = std::int64_t{cameraWidth} * kBytesPerPixel;
            const std::uint8_t* from = camera + bottom * cameraRow + left * kBytesPerPixel;
            for (std::int32_t row = 0; row < cropHeight; ++row) {
                m_copier.Copy(m_work + row * cropRow, from + row * cameraRow, static_cast<std::size_t>(cropRow));
            }
            Scale(quality, m_work, cropWidth, cropHeight, output, outputWidth, outputHeight);
            canPan = pannable;
            edgeFlags = flags;
            return;
        }

        const std::int32_t alignedWidth = AlignWidth(scaledWidth);
        if (!GrowWork(std::int64_t{alignedWidth} * scaledHeight * kBytesPerPixel)) {
            return;
        }
        Scale(quality, camera, cameraWidth, cameraHeight, m_work, alignedWidth, scaledHeight);
        source = m_work;
        sourceWidth = alignedWidth;
        sourceHeight = scaledHeight;
    }

    std::uint8_t flags = 0;
    std::int32_t pannable = 0;
    bool atPositive = false;
    bool atNegative = false;
    if (outputWidth >= sourceWidth) {
        panX = 0;
        flags = kEdgeNoHorizontalRoom;
    } else {
        ClampPan(panX, (sourceWidth - outputWidth) / 2, atPositive, atNegative);
        pannable = 1;
        flags |= (atPositive ? kEdgeHorizontalPositive : 0) | (atNegative ? kEdgeHorizontalNegative : 0);
    }
    if (outputHeight >= sourceHeight) {
        panY = 0;
        flags |= kEdgeNoVerticalRoom;
    } else {
        ClampPan(panY, (sourceHeight - outputHeight) / 2, atPositive, atNegative);
        pannable = 1;
        flags |= (atPositive ? kEdgeVerticalPositive : 0) | (atNegative ? kEdgeVerticalNegative : 0);
    }

    const std::int64_t outputRow = std::int64_t{outputWidth} * kBytesPerPixel;
    const std::int64_t sourceRow = std::int64_t{sourceWidth} * kBytesPerPixel;
    const std::int32_t w = std::min(outputWidth, sourceWidth);
    const std::int32_t h = std::min(outputHeight, sourceHeight);
    const std::int32_t outputLeft = (outputWidth - w) / 2;
    const std::int32_t outputBottom = (outputHeight - h) / 2;
    if (sourceWidth < outputWidth || sourceHeight < outputHeight) {
        // Black around the picture. Only the border is cleared: the rows
        // copied below cover the rest, and a frame is a lot of bytes.
        const std::int64_t leftBytes = std::int64_t{outputLeft} * kBytesPerPixel;
        const std::int64_t rightBytes = outputRow - leftBytes - std::int64_t{w} * kBytesPerPixel;
        std::memset(output, 0, static_cast<std::size_t>(outputBottom * outputRow));
        for (std::int32_t row = outputBottom; row < outputBottom + h; ++row) {
            std::uint8_t* line = output + row * outputRow;
            std::memset(line, 0, static_cast<std::size_t>(leftBytes));
            std::memset(line + outputRow - rightBytes, 0, static_cast<std::size_t>(rightBytes));
        }
        std::memset(output + std::int64_t{outputBottom + h} * outputRow, 0,
                    static_cast<std::size_t>((outputHeight - outputBottom - h) * outputRow));
    }
    const std::int64_t sourceLeft = w < sourceWidth ? (sourceWidth - w) / 2 + panX : 0;
    const std::int64_t sourceBottom = h < sourceHeight ? (sourceHeight - h) / 2 + panY : 0;
    std::uint8_t* to = output + std::int64_t{outputBottom} * outputRow + std::int64_t{outputLeft} * kBytesPerPixel;
    const std::uint8_t* from = source + sourceBottom * sourceRow + sourceLeft * kBytesPerPixel;
    for (std::int32_t row = 0; row < h; ++row) {
        m_copier.Copy(to + row * outputRow, from + row * sourceRow, static_cast<std::size_t>(w * kBytesPerPixel));
    }
    canPan = pannable;
    edgeFlags = flags;
}
