#pragma once
// Where the Dashboard's controls get their pictures: the program's bitmap
// resources by id, unless a test installed its own drawings (small pictures
// whose shapes are known make hit tests exact without the artwork).
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QImage>
#include <QPixmap>
#include <functional>

namespace dashboard {

using BitmapSource = std::function<QImage(int id)>;

// The picture of `id` as opaque RGB32; a null image when there is none.
QImage LoadDashboardBitmap(int id);
// A picture to paint on a screen of `devicePixelRatio`: drawn at that density
// where the program has it (a test's drawings are at one), painting at its
// logical size either way.
QPixmap LoadDashboardPicture(int id, qreal devicePixelRatio);
// An empty source restores the program's resources.
void SetBitmapSource(BitmapSource source);

// 0x00BBGGRR, the colour notation of the window tables, as a Qt colour.
inline QRgb RgbFromColorRef(unsigned colorRef) {
    return qRgb(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

// The background brush of the skinned controls' window class, seen where a
// picture is missing.
inline constexpr unsigned kControlBrush = 0x8C0A0A;

}  // namespace dashboard
