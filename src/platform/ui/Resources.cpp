#include "platform/ui/Resources.h"

#include <QFile>

namespace platform::ui {

QString BitmapResourcePath(int id) { return QStringLiteral(":/vistrelo/bitmaps/%1.png").arg(id); }

QImage LoadBitmapImage(int id) {
    QImage image(BitmapResourcePath(id));
    // Conversion to RGB32 drops any alpha channel, so bitmaps come out opaque.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QPixmap LoadBitmapPixmap(int id, qreal devicePixelRatio) {
    if (devicePixelRatio > 1.0) {
        QImage dense(QStringLiteral(":/vistrelo/bitmaps/%1@%2x.png").arg(id).arg(kHighDensityScale));
        if (!dense.isNull()) {
            dense = dense.convertToFormat(QImage::Format_RGB32);
            dense.setDevicePixelRatio(kHighDensityScale);
            return QPixmap::fromImage(dense);
        }
    }
    return QPixmap::fromImage(LoadBitmapImage(id));
}

QIcon LoadIconResource(int id) {
    QIcon icon;
    for (const int size : kIconSizes) {
        const QString path = QStringLiteral(":/vistrelo/icons/%1-%2.png").arg(id).arg(size);
        // Adding only files that exist keeps the icon null when no size is found.
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

}  // namespace platform::ui
