#pragma once
// What the virtual camera's readers see while the loaded camera is unplugged:
// the program's lens on the panel, struck through in the record lamp's red,
// over the words "CAMERA LOST", laid out for any output size.
// Thread rule: none (a pure function). Lock rule: none.
#include <QImage>

namespace art {

inline constexpr const char* kCameraLostText = "CAMERA LOST";

// width x height pixels, opaque (Format_RGB888).
QImage DrawCameraLostPicture(int width, int height);

}  // namespace art
