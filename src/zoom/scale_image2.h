#pragma once
// The digital zoom scaler: draws the cropper's whole output picture from the
// camera picture, enlarged or shrunk around its centre, shifted by the pan
// offsets, cropped to the output and black where the picture does not reach.
// It tells the caller whether panning is possible and which pan limits were
// reached, so that a motorized mount can take over at the edge.
//
// Pictures: 24 bits per pixel in blue, green, red order, rows bottom-up, a row
// is exactly width * 3 bytes. Rows "up" are higher addresses. Or YUY2, rows
// top-down, width * 2 bytes a row (platform::FramePixels): the same geometry
// on the screen and the same source pixels, with the picture's left edge and
// width in the output taken at pixel pairs, and an unscaled copy started at
// a pair. Widths are even in YUY2, but an odd one is drawn all the same: a
// lone last camera pixel takes the colour of the pair before it, a lone last
// output pixel gets its Y and U, and a camera one pixel wide gives grey.
//
// Error model: nothing throws. A failed allocation leaves the picture of that
// step untouched (see ScaleFrame); a side below 1 or above kScaleMaxSide
// writes nothing.
#include <cstddef>
#include <cstdint>

#include "platform/media/FramePixels.h"
#include "zoom/CMemCopyMMX.h"
#include "zoom/IScaleImage2Allocator.h"
#include "zoom/scale_image2_kernels.h"
#include "zoom/scale_image2_yuy2.h"

// Edge flags returned by ScaleFrame. A flag is also set when there is no pan
// room on its axis at all.
inline constexpr std::uint8_t kEdgeVerticalPositive = 0x01;
inline constexpr std::uint8_t kEdgeVerticalNegative = 0x02;
inline constexpr std::uint8_t kEdgeHorizontalPositive = 0x04;
inline constexpr std::uint8_t kEdgeHorizontalNegative = 0x08;
inline constexpr std::uint8_t kEdgeNoVerticalRoom = kEdgeVerticalPositive | kEdgeVerticalNegative;
inline constexpr std::uint8_t kEdgeNoHorizontalRoom = kEdgeHorizontalPositive | kEdgeHorizontalNegative;

inline constexpr float kScaleMinZoom = 0.1f;
inline constexpr float kScaleMaxZoom = 10.0f;
// A horizontal zoom this close to 1 draws the camera picture unscaled.
inline constexpr float kScaleUnityTolerance = 0.01f;
// Quality 0 takes the nearest pixel; every other value blends bilinearly.
inline constexpr std::int32_t kScaleQualityLow = 0;
// Far beyond any camera or output, and small enough that ten times a side
// and every byte count stay inside their integer types.
inline constexpr std::int32_t kScaleMaxSide = 32768;

// Thread rule: one instance per caller, used from one thread at a time (the graph's streaming thread).
// Lock rule: no lock of its own; the cropper's lock serialises the frames.
class scale_image2 {
public:
    using Kernel = scale_image2_kernels::Kernel;

    explicit scale_image2(IScaleImage2Allocator& allocator = IScaleImage2Allocator::Heap());
    ~scale_image2();
    scale_image2(const scale_image2&) = delete;
    scale_image2& operator=(const scale_image2&) = delete;

    // buffers, widths, heights: element 0 the camera picture, element 1 the
    // output picture, as the cropper's frame callback hands them over.
    // panX, panY: the caller's pan offsets in pixels, clamped and written back.
    // canPan: 1 when the picture can be panned on either axis, else 0.
    // edgeFlags: the kEdge* bits. quality: kScaleQualityLow or anything else.
    // Without any work buffer the camera picture is placed unscaled; when the
    // buffer cannot grow for the scaled path, returns with the output, panX,
    // panY, canPan and edgeFlags not written.
    void ScaleFrame(std::uint8_t** buffers, const std::int32_t* widths, const std::int32_t* heights,
                    std::int32_t& panX, std::int32_t& panY, std::int32_t& canPan, float zoomX, float zoomY,
                    std::uint8_t& edgeFlags, std::int32_t quality,
                    platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp);

    // How many times the tables were filled; for tests and diagnostics.
    std::uint32_t TableBuilds() const { return m_tableBuilds; }
    // How many columns of each row the SIMD loops take at the cached sizes;
    // for tests and diagnostics.
    std::int32_t FastColumns() const { return m_fastColumns; }
    // Picks the per-pixel loops (tests and benchmarks compare them); false
    // and no change when this processor cannot run `kernel`.
    bool SelectKernel(Kernel kernel);
    Kernel SelectedKernel() const { return m_kernel; }

private:
    enum class TableKind { Nearest, Bilinear };
    using Region = scale_image2_kernels::Picture;
    using Yuy2Source = scale_image2_kernels::Yuy2Source;

    // Both draw the part `to` (its source and destination pointers, strides
    // and rectangle) of the srcWidth x srcHeight picture scaled to dstWidth x
    // dstHeight; false when the tables could not be built (nothing written).
    // `yuy2` null for the RGB layout, else where the YUY2 source pixels lie.
    bool ScaleNearest(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth, std::int32_t dstHeight,
                      const Region& to, const Yuy2Source* yuy2);
    bool ScaleBilinear(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth, std::int32_t dstHeight,
                       const Region& to, const Yuy2Source* yuy2);
    bool BuildNearestTables(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                            std::int32_t dstHeight);
    bool BuildBilinearTables(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                             std::int32_t dstHeight);
    bool BuildTables(TableKind kind, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                     std::int32_t dstHeight);
    void BuildGroups(std::int32_t srcWidth);
    void BuildChunks(std::int32_t srcWidth);
    bool Scale(std::int32_t quality, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
               std::int32_t dstHeight, const Region& to, const Yuy2Source* yuy2);
    // The YUY2 loops' column offsets for the columns of `to` under the built
    // tables, kept while nothing they depend on changes; null when they
    // cannot grow.
    const std::int32_t* Yuy2Columns(TableKind kind, const Region& to, Yuy2Source source);
    bool GrowWork(std::int64_t bytes);
    void FreeTables();

    IScaleImage2Allocator& m_allocator;
    CMemCopyMMX m_copier;
    Kernel m_kernel;

    // Kept only for its size: the pictures are scaled straight from the camera
    // picture into the output, but a buffer that cannot grow still ends the
    // frame as it always has.
    std::uint8_t* m_work = nullptr;
    std::int32_t m_workCapacity = 0;
    std::int32_t* m_yuy2Columns = nullptr;
    std::int64_t m_yuy2ColumnCapacity = 0;  // entries
    // What m_yuy2Columns were built for; m_tableBuilds tells a rebuilt table.
    struct Yuy2ColumnsKey {
        std::uint32_t tableBuild;
        TableKind kind;
        std::int32_t x0, x1, offset, pixels;
        bool operator==(const Yuy2ColumnsKey&) const = default;
    };
    Yuy2ColumnsKey m_yuy2ColumnsKey{};
    bool m_yuy2ColumnsValid = false;

    // One block holds every table: per destination column, per destination
    // row and per group of columns (see scale_image2_kernels::Tables).
    std::uint8_t* m_tableBlock = nullptr;
    scale_image2_kernels::Tables m_tables{};
    std::int32_t m_srcWidth = -1;
    std::int32_t m_srcHeight = -1;
    std::int32_t m_dstWidth = -1;
    std::int32_t m_dstHeight = -1;
    // Bytes of m_tableBlock; -1 at start (forces the first allocation).
    std::int64_t m_tableCapacity = -1;
    std::int32_t m_lastQuality = -1;
    // How many columns of each row the SIMD loops may take for the cached sizes.
    std::int32_t m_fastColumns = 0;
    std::uint32_t m_tableBuilds = 0;
};
