#include "art/CameraLostPicture.h"

#include <QPainter>
#include <algorithm>

#include "art/ArtStyle.h"
#include "art/ProgramIcon.h"

namespace art {

namespace {

// Parts of the picture's smaller side.
constexpr double kLensShare = 0.42;
constexpr double kStrokeShare = 0.05;
// The text spans at most this part of the width and this part of the height.
constexpr double kTextWidthShare = 0.7;
constexpr double kTextHeightShare = 0.1;
constexpr int kFontRows = 5;

}  // namespace

QImage DrawCameraLostPicture(int width, int height) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888);
    PaintPanel(image, Tint::Standard);
    const int side = std::min(image.width(), image.height());

    const int textWidth = TextWidth(kCameraLostText);
    const int scale = std::max(1, std::min(static_cast<int>(image.width() * kTextWidthShare / textWidth),
                                           static_cast<int>(image.height() * kTextHeightShare / kFontRows)));
    const int textHeight = kFontRows * scale;
    const int gap = textHeight;

    // The lens and the text below it, together centred.
    const int lens = std::max(8, static_cast<int>(side * kLensShare));
    const int top = (image.height() - lens - gap - textHeight) / 2;
    const QRect lensArea((image.width() - lens) / 2, top, lens, lens);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.6);
    p.drawImage(lensArea, DrawProgramIcon(lens));
    p.setOpacity(1.0);
    p.setPen(QPen(kRecordRed, std::max(2.0, side * kStrokeShare), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lensArea.bottomLeft(), lensArea.topRight());
    p.end();

    const QPoint textAt((image.width() - TextWidth(kCameraLostText, scale)) / 2, lensArea.bottom() + 1 + gap);
    PaintText(image, kCameraLostText, textAt, scale, kLamp, QColor(0, 0, 0));
    return image;
}

}  // namespace art
