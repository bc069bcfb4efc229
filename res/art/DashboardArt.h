#pragma once
// The Dashboard's pictures by resource id: the panel backgrounds, every
// skinned button's state pictures and shape masks, and the pan/tilt pad with
// its zone masks. The layout below is the Dashboard's own (positions, sizes,
// bitmap ids per state); the panel's wells are drawn where the controls sit.
// Thread rule: none (pure functions). Lock rule: none.
#include <map>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace art {

inline constexpr int kBackgroundId = 136;
inline constexpr int kBackgroundCameraMenuId = 253;
inline constexpr QSize kPanelSize{136, 114};
inline constexpr QPoint kPadAt{5, 18};
inline constexpr QSize kPadSize{55, 41};
inline constexpr int kPadNormalId = 178;
inline constexpr int kPadPressedId = 179;
inline constexpr int kPadDisabledId = 180;
// The text box's rectangle, (15, 4) to (110, 13) with the far edges outside.
inline constexpr QRect kTextBox{QPoint(15, 4), QPoint(109, 12)};
inline constexpr int kLampSize = 3;

struct Control {
    int id;                // child-window id
    QPoint at;
    QSize size;
    bool rectangular;
    bool check;            // check button: normal = unchecked, pressed = checked, no hover
    int normal, pressed, hover, mask, disabled;
};

// In creation order. The camera-menu button (12) shares the record button's place.
const std::vector<Control>& DashboardControls();

struct PadZone {
    int mask;       // bitmap id of the zone's mask
    QPoint lamp;    // top left of the 3 x 3 position lamp
};
// In direction order: left, right, up, down, centre.
const std::vector<PadZone>& PadZones();

using Bitmaps = std::map<int, QImage>;
// Every picture above by id, opaque RGB.
Bitmaps DrawDashboardBitmaps();
// The pictures without the masks, `scale` pixels to a panel pixel, for screens
// of that device pixel ratio. Masks are window shapes, which stay in panel pixels.
Bitmaps DrawDashboardPictures(int scale);

}  // namespace art
