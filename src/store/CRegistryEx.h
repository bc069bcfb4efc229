#pragma once
// The four registry helpers: read and write a number, read and
// write a text, with defaults on failure. No instance is needed.
//
// Error model: reads always return 0 (a failed read gives the default);
// writes return 0 or E_FAIL (0x80004005).
// Thread rule: no state of its own; any thread, on keys the caller owns.
#include <cstdint>

#include "platform/registry/Registry.h"

class CRegistryEx {
public:
    CRegistryEx() = delete;

    // Queries the value's size, then reads it into exactly 4 bytes
    // (little-endian; a shorter value fills the low bytes); when either query
    // fails, `value` gets `defaultValue`. The value's type is not checked.
    static std::uint32_t ReadDword(platform::HKEY key, const char* name, platform::DWORD& value,
                                   platform::DWORD defaultValue);
    // A REG_DWORD of 4 bytes.
    static std::uint32_t WriteDword(platform::HKEY key, const char* name, platform::DWORD value);

    // Clears `buffer`, queries the value's size, then its data; when either
    // query fails the default text is copied in. A longer text is cut to
    // bufferSize - 1 characters and the terminator: the buffer bounds every
    // read, and a long value never fails. The value's type is not checked.
    static std::uint32_t ReadString(platform::HKEY key, const char* name, char* buffer, platform::DWORD bufferSize,
                                    const char* defaultText);
    // A REG_SZ of the text's length plus one byte.
    static std::uint32_t WriteString(platform::HKEY key, const char* name, const char* text);
};
