#include "dashboard/DashboardBitmaps.h"

#include "platform/ui/Resources.h"

namespace dashboard {
namespace {
BitmapSource g_source;  // GUI thread
}  // namespace

QImage LoadDashboardBitmap(int id) {
    if (!g_source) return platform::ui::LoadBitmapImage(id);
    const QImage image = g_source(id);
    // A null image goes back untouched, so callers can test for it.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QPixmap LoadDashboardPicture(int id, qreal devicePixelRatio) {
    if (g_source) return QPixmap::fromImage(LoadDashboardBitmap(id));
    return platform::ui::LoadBitmapPixmap(id, devicePixelRatio);
}

void SetBitmapSource(BitmapSource source) { g_source = std::move(source); }

}  // namespace dashboard
