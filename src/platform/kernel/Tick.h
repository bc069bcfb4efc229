#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of the program clock (Clock.h) since an arbitrary start, as an
// unsigned 32-bit value that wraps after about 49.7 days. Compare ticks only
// by unsigned subtraction: `GetTickCount() - start >= limit`.
std::uint32_t GetTickCount();

}  // namespace platform
