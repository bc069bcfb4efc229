#pragma once
// Test pictures in every format the converters take, made from one RGB
// picture whose top half is red and bottom half blue (as seen on screen).
#include <cstdint>
#include <vector>

#include "platform/media/Guid.h"

namespace test {

// Top-down rows of blue, green, red bytes: the layout the encoders start from.
std::vector<std::uint8_t> RedOverBlueTopDown(int width, int height);
// The same picture encoded as the subtype (YUY2, NV12, I420, MJPG).
std::vector<std::uint8_t> Encode(const platform::GUID& subtype, const std::vector<std::uint8_t>& topDownBgr,
                                 int width, int height);

}  // namespace test
