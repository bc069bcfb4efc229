#pragma once
// What the vistrelo_art library carries: the bitmap ids and icon sizes whose
// PNG files are compiled in (":/vistrelo/bitmaps/<id>.png",
// ":/vistrelo/icons/128-<size>.png"). Linking the library is enough to load
// them; the resources register themselves at start-up.
// Thread rule: none (constant data). Lock rule: none.
#include <span>

namespace art {

std::span<const int> BuiltInBitmapIds();
std::span<const int> BuiltInIconSizes();

}  // namespace art
