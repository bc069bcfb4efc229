#pragma once
// Bitmaps and icons by resource id. The pictures are drawn at build time and
// compiled into the program (the vistrelo_art library) under
// ":/vistrelo/bitmaps/<id>.png" and ":/vistrelo/icons/<id>-<size>.png".
//
// Thread rule: any thread for images; icons and pixmaps on the GUI thread.
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace platform::ui {

inline constexpr int kProgramIconId = 128;
// The sizes at which every icon is drawn.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Pictures are also drawn at this many pixels to a logical pixel ("<id>@2x.png").
inline constexpr int kHighDensityScale = 2;

QString BitmapResourcePath(int id);
// Null image when there is no such bitmap.
QImage LoadBitmapImage(int id);
// For a screen of more than one device pixel per logical pixel, the picture
// drawn at kHighDensityScale where there is one, marked with that ratio so it
// paints at its logical size; otherwise the picture as drawn.
QPixmap LoadBitmapPixmap(int id, qreal devicePixelRatio = 1.0);
// The icon at every size it was drawn at; a null icon when there is none.
QIcon LoadIconResource(int id);

}  // namespace platform::ui
