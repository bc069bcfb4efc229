#pragma once
// Writes an RGBA picture as a PNG file with uncompressed (stored) deflate
// blocks: the slider pictures are a few hundred pixels, so size does not matter
// and no compression library is needed.
// Thread rule: any thread. Lock rule: none.
#include <cstdint>
#include <string>
#include <vector>

namespace webdraw {

// rgba: top-down rows, 4 bytes a pixel. False when the file cannot be written.
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace webdraw
