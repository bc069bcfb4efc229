#include "platform/ui/MaskRegion.h"

#include <vector>

namespace platform::ui {

QRegion RegionFromMask(const QImage& mask) {
    const QImage image = mask.convertToFormat(QImage::Format_RGB32);
    // One rectangle per run of shape pixels in a row, joined once at the end:
    // uniting pixel by pixel costs a region rebuild each time.
    std::vector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool inside = x < image.width() && (row[x] & 0x00FFFFFF) != 0;
            if (inside && start < 0) start = x;
            if (!inside && start >= 0) {
                runs.emplace_back(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    QRegion region;
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

}  // namespace platform::ui
