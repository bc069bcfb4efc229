#pragma once
// A review sheet of the artwork: the Dashboard put together from its pictures
// (at rest, and with pressed, checked and disabled controls on the variant
// panel), every bitmap at 4x with its id, and the program icon at each size.
// Thread rule: none (a pure function). Lock rule: none.
#include <map>

#include <QImage>

#include "art/DashboardArt.h"

namespace art {

inline constexpr int kSheetZoom = 4;

// The Dashboard as the window shows it. With `states`, on the variant panel: zoom
// in and hide pressed, the focus controls disabled, the camera-menu button in
// the record button's place, the pad pressed with the lamp up, an active text box.
QImage ComposeDashboard(const Bitmaps& bitmaps, bool states);
QImage DrawContactSheet(const Bitmaps& bitmaps, const std::map<int, QImage>& iconsBySize);

}  // namespace art
