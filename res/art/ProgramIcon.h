#pragma once
// The program icon (resource 128): a camera lens on the panel's dark tile.
// One drawing at every size, so the same source serves the window, the tray
// and a desktop icon theme.
// Thread rule: none (a pure function). Lock rule: none.
#include <QImage>

namespace art {

inline constexpr int kProgramIconId = 128;
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// size x size pixels, transparent outside the tile.
QImage DrawProgramIcon(int size);

}  // namespace art
