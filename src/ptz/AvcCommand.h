#pragma once
#include <cstdint>

// The buffer of one raw AV/C command to the camcorder's camera subunit: the
// transport reads `length` command bytes from `data` and overwrites them
// with the camcorder's response of the same layout.
// Thread rule: a plain value.
// Lock rule: none.
struct AvcCommand {
    // The longest command sent is the six-byte capability query.
    static constexpr std::int32_t kMaxLength = 6;

    std::int32_t length = 0;  // signed, as the transport takes it
    std::uint8_t data[kMaxLength] = {};
};
