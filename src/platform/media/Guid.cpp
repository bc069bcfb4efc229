/*
 * Converts identifiers to text and to and from 16 bytes, using shifts so the byte order does not
 * depend on the host.
 */
#include "platform/media/Guid.h"

#include <cstdio>

namespace platform {

std::string GuidToString(const GUID& g) {
    // The text takes 38 characters plus the terminator, so 40 bytes are enough.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::array<std::uint8_t, 16> GuidToBytes(const GUID& g) {
    std::array<std::uint8_t, 16> b{};
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<std::uint8_t>(g.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(g.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
    return b;
}

// The caller must supply at least 16 readable bytes; no length is checked.
GUID GuidFromBytes(const std::uint8_t* b) {
    GUID g{};
    // Widening to unsigned before shifting keeps a top byte of 0x80 or more out of the sign bit of
    // an int.
    g.Data1 = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
              (std::uint32_t{b[3]} << 24);
    g.Data2 = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    g.Data3 = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

}  // namespace platform
