#include "zoom/scale_image2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zoom/BlackFill.h"
#include "zoom/scale_image2_yuy2.h"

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

// A YUY2 camera picture one pixel wide has a U but no V: its pictures are
// drawn without colour.
void NeutralChroma(std::uint8_t* picture, std::int64_t rowStride, std::int32_t width, std::int32_t height)
{
    for (std::int32_t row = 0; row < height; ++row) {
        std::uint8_t* line = picture + row * rowStride;
        for (std::int32_t x = 0; x < width; ++x) {
            line[2 * x + 1] = platform::kYuy2NeutralChroma;
        }
    }
}

// Clamps a pan offset to +-limit and reports which limits it sits at.
void ClampPan(std::int32_t& pan, std::int32_t limit, bool& atPositive, bool& atNegative)
{
    pan = std::clamp(pan, -limit, limit);
    atPositive = pan == limit;
    atNegative = pan == -limit;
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
    m_allocator.Free(m_yuy2Columns);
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
    m_allocator.Free(m_tableBlock);
    m_tableBlock = nullptr;
    m_tables = {};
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

const std::int32_t* scale_image2::Yuy2Columns(TableKind kind, const Region& to, Yuy2Source source)
{
    const Yuy2ColumnsKey key{m_tableBuilds, kind, to.x0, to.x1, source.offset, source.pixels};
    if (m_yuy2ColumnsValid && key == m_yuy2ColumnsKey) {
        return m_yuy2Columns;
    }
    const std::int64_t entries =
        std::int64_t{to.x1 - to.x0} * (kind == TableKind::Nearest ? scale_image2_kernels::kYuy2NearestEntries
                                                                   : scale_image2_kernels::kYuy2BilinearEntries);
    if (entries > m_yuy2ColumnCapacity) {
        auto* grown =
            static_cast<std::int32_t*>(m_allocator.Allocate(static_cast<std::size_t>(entries) * sizeof(std::int32_t)));
        if (grown == nullptr) {
            return nullptr;
        }
        m_allocator.Free(m_yuy2Columns);
        m_yuy2Columns = grown;
        m_yuy2ColumnCapacity = entries;
    }
    if (kind == TableKind::Nearest) {
        scale_image2_kernels::NearestYuy2Columns(m_tables, to.x0, to.x1, source, m_yuy2Columns);
    } else {
        scale_image2_kernels::BilinearYuy2Columns(m_tables, to.x0, to.x1, source, m_yuy2Columns);
    }
    m_yuy2ColumnsKey = key;
    m_yuy2ColumnsValid = true;
    return m_yuy2Columns;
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

namespace {

// Where each table lies in the one block, for a destination size.
struct TableLayout {
    std::int64_t col0, col1, dx256, omdx256, row0, row1, dy, dy256, weightRow, weights, windowStart, masks, usable,
        chunkStart, chunkMasks, chunkUsable, bytes;
    std::int64_t keptRows;

    TableLayout(std::int64_t width, std::int64_t height)
    {
        using scale_image2_kernels::kBilinearMasks;
        using scale_image2_kernels::kChunkBytes;
        using scale_image2_kernels::kGroupColumns;
        using scale_image2_kernels::kMaxChunkWindows;
        using scale_image2_kernels::kMaxWindows;
        using scale_image2_kernels::kMaxKeptWeightRows;
        using scale_image2_kernels::kWeightRowBudget;
        using scale_image2_kernels::kWindowBytes;
        const std::int64_t groups = width / kGroupColumns;
        std::int64_t at = 0;
        const auto take = [&at](std::int64_t bytes) {
            const std::int64_t start = at;
            // Each table starts on a 16-byte boundary.
            at += (bytes + 15) / 16 * 16;
            return start;
        };
        col0 = take(width * 4);
        col1 = take(width * 4);
        dx256 = take(width * 4);
        omdx256 = take(width * 4);
        row0 = take(height * 4);
        row1 = take(height * 4);
        dy = take(height * 4);
        dy256 = take(height * 4);
        keptRows = std::min({height, kWeightRowBudget / (width * 8), std::int64_t{kMaxKeptWeightRows}});
        weightRow = take(height * 4);
        weights = take(keptRows * width * 8);
        windowStart = take(groups * kMaxWindows * 4);
        masks = take(groups * kMaxWindows * kBilinearMasks * kWindowBytes);
        usable = take(groups);
        const std::int64_t chunks = width * scale_image2_kernels::kBytesPerPixel / kChunkBytes;
        chunkStart = take(chunks * 4);
        chunkMasks = take(chunks * kMaxChunkWindows * kChunkBytes);
        chunkUsable = take(chunks);
        bytes = at;
    }
};

// Gives the rows of each of the first `keep` distinct dy values a weight row
// of their own, filled with the weights every loop would compute.
void KeepWeights(std::int64_t keep, std::int32_t width, std::int32_t height, const float* dx256,
                 const float* omdx256, const float* dy, const float* dy256, std::int32_t* weightRow,
                 std::uint32_t* weights)
{
    using scale_image2_kernels::kMaxKeptWeightRows;
    std::int32_t firstRow[kMaxKeptWeightRows];  // where each kept dy was first seen
    std::int32_t kept = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        std::int32_t found = -1;
        for (std::int32_t k = 0; k < kept && found < 0; ++k) {
            if (std::memcmp(&dy[firstRow[k]], &dy[y], sizeof(float)) == 0) {
                found = k;
            }
        }
        if (found < 0 && kept < keep) {
            found = kept;
            firstRow[kept++] = y;
            std::uint32_t* top = weights + static_cast<std::size_t>(found) * 2 * static_cast<std::size_t>(width);
            std::uint32_t* bottom = top + width;
            for (std::int32_t x = 0; x < width; ++x) {
                const auto w = scale_image2_kernels::PixelWeights(dx256[x], omdx256[x], dy[y], dy256[y]);
                top[x] = static_cast<std::uint32_t>(w.w00) | (static_cast<std::uint32_t>(w.w01) << 16);
                bottom[x] = static_cast<std::uint32_t>(w.w10) | (static_cast<std::uint32_t>(w.w11) << 16);
            }
        }
        weightRow[y] = found;
    }
}

}  // namespace

bool scale_image2::BuildTables(TableKind kind, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                               std::int32_t dstHeight)
{
    if (srcWidth == m_srcWidth && srcHeight == m_srcHeight && dstWidth == m_dstWidth && dstHeight == m_dstHeight) {
        return true;
    }
    const TableLayout layout(dstWidth, dstHeight);
    if (layout.bytes > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    if (layout.bytes > m_tableCapacity) {
        // The new block is allocated before the old one goes, so a refusal
        // leaves the cache exactly as it was and still usable.
        auto* block = static_cast<std::uint8_t*>(m_allocator.Allocate(static_cast<std::size_t>(layout.bytes)));
        if (block == nullptr) {
            return false;
        }
        FreeTables();
        m_tableBlock = block;
        m_tableCapacity = layout.bytes;
    }
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
    ++m_tableBuilds;

    auto* col0 = reinterpret_cast<std::uint32_t*>(m_tableBlock + layout.col0);
    auto* col1 = reinterpret_cast<std::uint32_t*>(m_tableBlock + layout.col1);
    auto* dx256 = reinterpret_cast<float*>(m_tableBlock + layout.dx256);
    auto* omdx256 = reinterpret_cast<float*>(m_tableBlock + layout.omdx256);
    auto* row0 = reinterpret_cast<std::int32_t*>(m_tableBlock + layout.row0);
    auto* row1 = reinterpret_cast<std::int32_t*>(m_tableBlock + layout.row1);
    auto* dy = reinterpret_cast<float*>(m_tableBlock + layout.dy);
    auto* dy256 = reinterpret_cast<float*>(m_tableBlock + layout.dy256);

    // The ratios go through double and are then held in single precision;
    // every position below is single precision too. Each step matters: the
    // pictures must match to the bit.
    const float rx = static_cast<float>(static_cast<double>(srcWidth) / dstWidth);
    const float ry = static_cast<float>(static_cast<double>(srcHeight) / dstHeight);
    for (std::int32_t y = 0; y < dstHeight; ++y) {
        const float fy = static_cast<float>(y) * ry;
        // Rounding can never push a row past the picture for sizes that fit
        // the tables, but a read outside it must not be possible at all.
        const std::int32_t sy = std::min(static_cast<std::int32_t>(fy), srcHeight - 1);
        row0[y] = sy;
        row1[y] = sy >= srcHeight - 1 ? sy : sy + 1;
        dy[y] = fy - static_cast<float>(sy);
        dy256[y] = dy[y] * kWeightScale;
    }
    for (std::int32_t x = 0; x < dstWidth; ++x) {
        const float fx = static_cast<float>(x) * rx;
        const std::int32_t sx = std::min(static_cast<std::int32_t>(fx), srcWidth - 1);
        const std::int32_t sx1 = sx >= srcWidth - 1 ? sx : sx + 1;
        col0[x] = static_cast<std::uint32_t>(sx * kBytesPerPixel);
        col1[x] = static_cast<std::uint32_t>(sx1 * kBytesPerPixel);
        const float dx = fx - static_cast<float>(sx);
        dx256[x] = dx * kWeightScale;
        // 1 - dx is the first step of w00's formula, rounded on its own.
        omdx256[x] = (1.0f - dx) * kWeightScale;
    }

    auto* weightRow = reinterpret_cast<std::int32_t*>(m_tableBlock + layout.weightRow);
    auto* weights = reinterpret_cast<std::uint32_t*>(m_tableBlock + layout.weights);
    KeepWeights(kind == TableKind::Bilinear ? layout.keptRows : 0, dstWidth, dstHeight, dx256, omdx256, dy, dy256,
                weightRow, weights);
    m_tables = {col0,
                col1,
                dx256,
                omdx256,
                row0,
                row1,
                dy,
                dy256,
                weightRow,
                weights,
                dstWidth,
                reinterpret_cast<std::uint32_t*>(m_tableBlock + layout.windowStart),
                m_tableBlock + layout.masks,
                m_tableBlock + layout.usable,
                dstWidth / scale_image2_kernels::kGroupColumns,
                0,
                reinterpret_cast<std::uint32_t*>(m_tableBlock + layout.chunkStart),
                m_tableBlock + layout.chunkMasks,
                m_tableBlock + layout.chunkUsable,
                static_cast<std::int32_t>(std::int64_t{dstWidth} * kBytesPerPixel /
                                          scale_image2_kernels::kChunkBytes),
                0};
    if (kind == TableKind::Bilinear) {
        BuildGroups(srcWidth);
    } else {
        BuildChunks(srcWidth);
    }
    return true;
}

namespace {

constexpr std::uint8_t kShuffleZero = 0x80;  // a shuffle index that gives 0

// One window per group or chunk when that serves nearly as many of them as
// two (enlarging and mild shrinking), else two; 0 when neither serves any.
std::int32_t ChooseWindows(std::int32_t usableWithOne, std::int32_t usableWithTwo)
{
    const std::int32_t windows = usableWithOne >= usableWithTwo - usableWithTwo / 8 ? 1 : 2;
    return (windows == 1 ? usableWithOne : usableWithTwo) == 0 ? 0 : windows;
}

}  // namespace

// Finds, for every group of columns, the windows of the source row that hold
// its bytes, and the shuffles that take them out (bilinear).
void scale_image2::BuildGroups(std::int32_t srcWidth)
{
    using scale_image2_kernels::kBilinearMasks;
    using scale_image2_kernels::kGroupColumns;
    using scale_image2_kernels::kMaxWindows;
    using scale_image2_kernels::kWindowBytes;
    constexpr std::int32_t masksPerWindow = kBilinearMasks;
    const std::int64_t rowBytes = std::int64_t{srcWidth} * kBytesPerPixel;
    const std::int32_t groups = m_tables.groups;
    const std::uint32_t* col0 = m_tables.col0;
    const std::uint32_t* col1 = m_tables.col1;

    // Where window k of group g starts, or -1 when the window cannot hold
    // the bytes its columns take. A window that would pass the end of the
    // source row is moved back to end with it, so the groups at the right
    // edge stay on the vector loops and no load leaves the row.
    const auto windowStart = [&](std::int32_t windows, std::int32_t g, std::int32_t k) -> std::int64_t {
        const std::int32_t perWindow = kGroupColumns / windows;
        const std::int32_t first = g * kGroupColumns + k * perWindow;
        const std::int32_t last = first + perWindow - 1;
        const std::int64_t start = std::min<std::int64_t>(col0[first], rowBytes - kWindowBytes);
        const std::int64_t reach = col1[last] + kBytesPerPixel;
        return start < 0 || reach - start > kWindowBytes ? -1 : start;
    };
    const auto fits = [&](std::int32_t windows, std::int32_t g) {
        for (std::int32_t k = 0; k < windows; ++k) {
            if (windowStart(windows, g, k) < 0) {
                return false;
            }
        }
        return true;
    };
    std::int32_t usable[kMaxWindows + 1] = {0, 0, 0};
    for (std::int32_t windows = 1; windows <= kMaxWindows; ++windows) {
        for (std::int32_t g = 0; g < groups; ++g) {
            usable[windows] += fits(windows, g) ? 1 : 0;
        }
    }
    const std::int32_t windows = ChooseWindows(usable[1], usable[2]);
    m_tables.windows = windows;
    m_fastColumns = usable[windows] * kGroupColumns;
    if (windows == 0) {
        std::memset(const_cast<std::uint8_t*>(m_tables.usable), 0, static_cast<std::size_t>(groups));
        return;
    }

    auto* starts = const_cast<std::uint32_t*>(m_tables.windowStart);
    auto* masks = const_cast<std::uint8_t*>(m_tables.masks);
    auto* flags = const_cast<std::uint8_t*>(m_tables.usable);
    const std::int32_t perWindow = kGroupColumns / windows;
    for (std::int32_t g = 0; g < groups; ++g) {
        flags[g] = fits(windows, g) ? 1 : 0;
        for (std::int32_t k = 0; k < windows; ++k) {
            const std::int32_t first = g * kGroupColumns + k * perWindow;
            const std::uint32_t start =
                flags[g] ? static_cast<std::uint32_t>(windowStart(windows, g, k)) : col0[first];
            starts[static_cast<std::size_t>(k) * groups + g] = start;
            for (std::int32_t m = 0; m < masksPerWindow; ++m) {
                std::uint8_t* mask =
                    masks + ((static_cast<std::size_t>(k) * masksPerWindow + m) * groups + g) * kWindowBytes;
                std::memset(mask, kShuffleZero, kWindowBytes);
                if (!flags[g]) {
                    continue;
                }
                for (std::int32_t j = k * perWindow; j < (k + 1) * perWindow; ++j) {
                    const std::int32_t x = g * kGroupColumns + j;
                    // Colour m of pixel j: left neighbour in the low byte of
                    // its 16-bit half, right neighbour in the high half.
                    mask[j * 4] = static_cast<std::uint8_t>(col0[x] + m - start);
                    mask[j * 4 + 2] = static_cast<std::uint8_t>(col1[x] + m - start);
                }
            }
        }
    }
}

// Finds, for every chunk of 16 destination row bytes, the span of one or two
// windows of the source row that holds every byte it takes, and the shuffles
// that put them in place (nearest). A span that would pass the row's end is
// moved back to end with the row.
void scale_image2::BuildChunks(std::int32_t srcWidth)
{
    using scale_image2_kernels::kChunkBytes;
    using scale_image2_kernels::kMaxChunkWindows;
    using scale_image2_kernels::kWindowBytes;
    const std::int64_t rowBytes = std::int64_t{srcWidth} * kBytesPerPixel;
    const std::int32_t chunks = m_tables.chunks;
    const std::uint32_t* col0 = m_tables.col0;
    // The source byte that destination row byte b takes.
    const auto source = [col0](std::int64_t b) {
        return std::int64_t{col0[b / kBytesPerPixel]} + b % kBytesPerPixel;
    };
    struct Span {
        std::int64_t low, high;  // first and last source byte taken
    };
    const auto span = [&](std::int32_t j) {
        Span s{source(std::int64_t{j} * kChunkBytes), source(std::int64_t{j} * kChunkBytes)};
        for (std::int64_t b = std::int64_t{j} * kChunkBytes; b < std::int64_t{j + 1} * kChunkBytes; ++b) {
            s.low = std::min(s.low, source(b));
            s.high = std::max(s.high, source(b));
        }
        return s;
    };
    // Where the span of `windows` windows starts, or -1 when it cannot hold the chunk.
    const auto start = [&](std::int32_t windows, const Span& s) -> std::int64_t {
        const std::int64_t bytes = std::int64_t{windows} * kWindowBytes;
        const std::int64_t at = std::min(s.low, rowBytes - bytes);
        return at < 0 || s.high >= at + bytes ? -1 : at;
    };
    std::int32_t usable[kMaxChunkWindows + 1] = {0, 0, 0};
    for (std::int32_t j = 0; j < chunks; ++j) {
        const Span s = span(j);
        for (std::int32_t windows = 1; windows <= kMaxChunkWindows; ++windows) {
            usable[windows] += start(windows, s) >= 0 ? 1 : 0;
        }
    }
    const std::int32_t windows = ChooseWindows(usable[1], usable[2]);
    m_tables.chunkWindows = windows;
    m_fastColumns = static_cast<std::int32_t>(std::int64_t{usable[windows]} * kChunkBytes / kBytesPerPixel);

    auto* starts = const_cast<std::uint32_t*>(m_tables.chunkStart);
    auto* masks = const_cast<std::uint8_t*>(m_tables.chunkMasks);
    auto* flags = const_cast<std::uint8_t*>(m_tables.chunkUsable);
    for (std::int32_t j = 0; j < chunks; ++j) {
        const std::int64_t at = windows == 0 ? -1 : start(windows, span(j));
        flags[j] = at >= 0 ? 1 : 0;
        starts[j] = at >= 0 ? static_cast<std::uint32_t>(at) : 0;
        for (std::int32_t k = 0; k < windows; ++k) {
            std::uint8_t* mask = masks + (static_cast<std::size_t>(k) * chunks + j) * kChunkBytes;
            std::memset(mask, kShuffleZero, kChunkBytes);
            for (std::int32_t i = 0; at >= 0 && i < kChunkBytes; ++i) {
                const std::int64_t from = source(std::int64_t{j} * kChunkBytes + i) - at - std::int64_t{k} * kWindowBytes;
                if (from >= 0 && from < kWindowBytes) {
                    mask[i] = static_cast<std::uint8_t>(from);
                }
            }
        }
    }
}

bool scale_image2::ScaleNearest(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                                std::int32_t dstHeight, const Region& to, const Yuy2Source* yuy2)
{
    if (!BuildNearestTables(srcWidth, srcHeight, dstWidth, dstHeight)) {
        return false;
    }
    if (yuy2 != nullptr) {
        const std::int32_t* columns = Yuy2Columns(TableKind::Nearest, to, *yuy2);
        if (columns == nullptr) {
            return false;
        }
        scale_image2_kernels::NearestYuy2(m_tables, to, columns, m_kernel != Kernel::Scalar);
    } else {
        scale_image2_kernels::Nearest(m_kernel, m_tables, to);
    }
    return true;
}

bool scale_image2::ScaleBilinear(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                                 std::int32_t dstHeight, const Region& to, const Yuy2Source* yuy2)
{
    if (!BuildBilinearTables(srcWidth, srcHeight, dstWidth, dstHeight)) {
        return false;
    }
    if (yuy2 != nullptr) {
        const std::int32_t* columns = Yuy2Columns(TableKind::Bilinear, to, *yuy2);
        if (columns == nullptr) {
            return false;
        }
        scale_image2_kernels::BilinearYuy2(m_tables, to, columns);
    } else {
        scale_image2_kernels::Bilinear(m_kernel, m_tables, to);
    }
    return true;
}

bool scale_image2::Scale(std::int32_t quality, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                         std::int32_t dstHeight, const Region& to, const Yuy2Source* yuy2)
{
    if (to.x1 <= to.x0 || to.y1 <= to.y0) {
        return true;
    }
    return quality == kScaleQualityLow ? ScaleNearest(srcWidth, srcHeight, dstWidth, dstHeight, to, yuy2)
                                       : ScaleBilinear(srcWidth, srcHeight, dstWidth, dstHeight, to, yuy2);
}

void scale_image2::ScaleFrame(std::uint8_t** buffers, const std::int32_t* widths, const std::int32_t* heights,
                              std::int32_t& panX, std::int32_t& panY, std::int32_t& canPan, float zoomX, float zoomY,
                              std::uint8_t& edgeFlags, std::int32_t quality, platform::FramePixels pixels)
{
    const std::int32_t cameraWidth = widths[0];
    const std::int32_t cameraHeight = heights[0];
    const std::int32_t outputWidth = widths[1];
    const std::int32_t outputHeight = heights[1];
    const auto usable = [](std::int32_t side) { return side >= 1 && side <= kScaleMaxSide; };
    if (buffers[0] == nullptr || buffers[1] == nullptr || !usable(cameraWidth) || !usable(cameraHeight) ||
        !usable(outputWidth) || !usable(outputHeight)) {
        return;
    }
    const bool yuy2 = pixels == platform::FramePixels::Yuy2TopDown;
    const auto bytesPerPixel = static_cast<std::int64_t>(platform::FrameBytesPerPixel(pixels));
    // Left edges and widths in YUY2 are taken at pixel pairs.
    const auto pairs = [yuy2](std::int64_t x) { return yuy2 ? x & ~std::int64_t{1} : x; };
    // YUY2 rows are top-down: addressed from the last row with a negative
    // stride, they are bottom-up like the RGB rows, so the geometry below
    // holds for both.
    const std::int64_t cameraRowBytes = std::int64_t{cameraWidth} * bytesPerPixel;
    const std::int64_t outputRowBytes = std::int64_t{outputWidth} * bytesPerPixel;
    std::uint8_t* const camera = yuy2 ? buffers[0] + (cameraHeight - 1) * cameraRowBytes : buffers[0];
    std::uint8_t* const output = yuy2 ? buffers[1] + (outputHeight - 1) * outputRowBytes : buffers[1];
    const std::int64_t cameraRow = yuy2 ? -cameraRowBytes : cameraRowBytes;
    const std::int64_t outputRow = yuy2 ? -outputRowBytes : outputRowBytes;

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

    // The picture placed in the output: the camera picture itself, or the
    // camera picture scaled to sourceWidth x sourceHeight.
    bool scaled = false;
    std::int32_t sourceWidth = cameraWidth;
    std::int32_t sourceHeight = cameraHeight;
    if (!(std::fabs(zoomX - 1.0f) < kScaleUnityTolerance) && m_work != nullptr) {
        const auto scaledWidth = static_cast<std::int32_t>(static_cast<float>(cameraWidth) * zoomX);
        const auto scaledHeight = static_cast<std::int32_t>(static_cast<float>(cameraHeight) * zoomY);

        if (scaledWidth > outputWidth && scaledHeight > outputHeight) {
            // The enlarged picture overflows the output both ways: only the
            // visible part of the camera picture is enlarged onto the output.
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

            // The crop is read in place, a camera row apart, instead of being
            // copied out first: the same bytes reach the same arithmetic.
            // YUY2 reads from the pair that holds the crop's first pixel, so
            // that an odd left edge keeps the same pixels and their colour.
            const std::int64_t left = (cameraWidth - cropWidth) / 2 + panX;
            const std::int64_t bottom = (cameraHeight - cropHeight) / 2 + panY;
            const std::int64_t readFrom = pairs(left);
            const auto offset = static_cast<std::int32_t>(left - readFrom);
            const Yuy2Source source{
                offset, static_cast<std::int32_t>(std::min<std::int64_t>((offset + cropWidth + 1) & ~1,
                                                                         cameraWidth - readFrom))};
            const Region to{camera + bottom * cameraRow + readFrom * bytesPerPixel,
                            cameraRow,
                            output,
                            outputRow,
                            0,
                            outputWidth,
                            0,
                            outputHeight};
            Scale(quality, cropWidth, cropHeight, outputWidth, outputHeight, to, yuy2 ? &source : nullptr);
            if (yuy2 && cameraWidth < 2) {
                NeutralChroma(output, outputRow, outputWidth, outputHeight);
            }
            canPan = pannable;
            edgeFlags = flags;
            return;
        }

        const std::int32_t alignedWidth = AlignWidth(scaledWidth);
        // The scaled picture is drawn straight into the output below, but the
        // rule that a frame ends here when this buffer cannot grow stays.
        if (!GrowWork(std::int64_t{alignedWidth} * scaledHeight * kBytesPerPixel)) {
            return;
        }
        scaled = true;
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

    const std::int32_t w = std::min(outputWidth, sourceWidth);
    const std::int32_t h = std::min(outputHeight, sourceHeight);
    const auto outputLeft = static_cast<std::int32_t>(pairs((outputWidth - w) / 2));
    // A YUY2 picture that ends inside the output ends at a pair; only the
    // lone last pixel of an odd output row is drawn alone.
    const auto drawn = static_cast<std::int32_t>(w == outputWidth ? w : pairs(w));
    const std::int32_t outputBottom = (outputHeight - h) / 2;
    if (sourceWidth < outputWidth || sourceHeight < outputHeight) {
        // Black around the picture. Only the border is cleared: the rows
        // drawn below cover the rest, and a frame is a lot of bytes. Rows lie
        // a row apart without gaps, so the rows above and below the picture
        // are one block each, and between two rows of the picture the right
        // border of the lower-addressed one and the left border of the next
        // are one run.
        const auto blackRows = [&](std::int32_t first, std::int32_t count) {
            if (count > 0) {
                std::uint8_t* lowest = output + (outputRow > 0 ? first : first + count - 1) * outputRow;
                black_fill::Fill(pixels, lowest, static_cast<std::size_t>(count * outputRowBytes));
            }
        };
        blackRows(0, outputBottom);
        blackRows(outputBottom + h, outputHeight - outputBottom - h);
        const std::int64_t leftBytes = std::int64_t{outputLeft} * bytesPerPixel;
        const std::int64_t rightBytes = outputRowBytes - leftBytes - std::int64_t{drawn} * bytesPerPixel;
        if (h > 0 && leftBytes + rightBytes > 0) {
            std::uint8_t* lowest = output + (outputRow > 0 ? outputBottom : outputBottom + h - 1) * outputRow;
            black_fill::Fill(pixels, lowest, static_cast<std::size_t>(leftBytes));
            std::uint8_t* gap = lowest + outputRowBytes - rightBytes;
            for (std::int32_t row = 1; row < h; ++row, gap += outputRowBytes) {
                black_fill::Fill(pixels, gap, static_cast<std::size_t>(rightBytes + leftBytes));
            }
            black_fill::Fill(pixels, gap, static_cast<std::size_t>(rightBytes));
        }
    }
    const auto sourceLeft = static_cast<std::int32_t>(w < sourceWidth ? (sourceWidth - w) / 2 + panX : 0);
    const std::int32_t sourceBottom = h < sourceHeight ? (sourceHeight - h) / 2 + panY : 0;
    std::uint8_t* to = output + std::int64_t{outputBottom} * outputRow + std::int64_t{outputLeft} * bytesPerPixel;
    if (scaled) {
        // Only the part of the scaled picture that shows is computed, each
        // pixel from the tables of the whole scaled size, so it is the pixel
        // the whole picture would have held there.
        const Region region{camera, cameraRow, to, outputRow, sourceLeft, sourceLeft + drawn, sourceBottom,
                            sourceBottom + h};
        const Yuy2Source source{0, cameraWidth};
        Scale(quality, cameraWidth, cameraHeight, sourceWidth, sourceHeight, region, yuy2 ? &source : nullptr);
    } else {
        // YUY2 copies from the pair that holds the first pixel: a pair's
        // colour cannot start at its second pixel.
        const std::uint8_t* from =
            camera + std::int64_t{sourceBottom} * cameraRow + pairs(sourceLeft) * bytesPerPixel;
        for (std::int32_t row = 0; row < h; ++row) {
            m_copier.Copy(to + row * outputRow, from + row * cameraRow,
                          static_cast<std::size_t>(drawn * bytesPerPixel));
        }
    }
    if (yuy2 && cameraWidth < 2) {
        NeutralChroma(to, outputRow, drawn, h);
    }
    canPan = pannable;
    edgeFlags = flags;
}
