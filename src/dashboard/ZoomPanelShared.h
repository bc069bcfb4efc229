#pragma once
// What the Dashboard's source files share: the text box's place and colours,
// the parameters of its private messages, and the mount versions that change
// its face.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>

namespace dashboard {

// The text box: (15, 4) to (110, 13), right and bottom outside.
inline constexpr QRect kTextBoxRect{QPoint(15, 4), QSize(95, 9)};
inline constexpr unsigned kTextBackground = 0;
inline constexpr unsigned kTextColourCreated = 0xC8C8C8;
inline constexpr unsigned kTextColourInactive = 0xB4B4B4;
inline constexpr unsigned kTextColourActive = 0xFFFFFF;
inline constexpr unsigned kAccentInactive = 0;
inline constexpr unsigned kAccentActive = 0xFF0000;

inline constexpr int kGrabOutputSize = 0;
// The largest grabbed frame the image answer encodes: the grab buffer's size.
inline constexpr std::size_t kLargestImageBytes = 1920u * 1080u * 3u;

// WM_DASH_PANTILT kinds and directions.
inline constexpr int kKindFixed = 0;
inline constexpr int kKindPadDrag = 1;
inline constexpr int kKindAccelerated = 2;
inline constexpr int kKindSingle = 3;
inline constexpr int kKindAbsolute = 4;
inline constexpr int kKindAim = 5;  // the web page's click or drag: output pixels, y downwards
inline constexpr int kPanLeft = 0;
inline constexpr int kPanRight = 1;
inline constexpr int kTiltUp = 2;
inline constexpr int kTiltDown = 3;
inline constexpr int kHome = 4;

// WM_DASH_BUTTON kinds (the buttons' three and the web server's remote zoom).
inline constexpr int kPressed = 1;
inline constexpr int kReleased = 2;
inline constexpr int kRemoteZoom = 4;
inline constexpr int kRemoteZoomOut = 1;
inline constexpr int kRemoteZoomIn = 2;
inline constexpr int kRemoteZoomHome = 3;

inline constexpr const char* kVersionCameraMenu = "1.9";
inline constexpr const char* kVersionFocusAndRecord = "1.7";

}  // namespace dashboard
