#pragma once
// Per-user data protection for secrets the program must store (the remote
// access password).
//
// A blob is bound to this user: it is sealed with AES-256-GCM under a random
// key kept in $XDG_CONFIG_HOME/Quorvanta/protect.key (mode 0600, made on first
// use). Layout, version 1: "VPB1" (4 bytes), a 12-byte nonce, the ciphertext,
// and the 16-byte tag. A tampered, truncated or foreign blob never unprotects.
//
// Error model: ERROR_SUCCESS, or ERROR_INVALID_DATA for a blob that does not
// authenticate, ERROR_CANTOPEN / ERROR_ACCESS_DENIED when the key cannot be
// read or made; the details go to the debug trace.
// Thread rule: both calls may run on any thread.
#include <cstdint>
#include <vector>

#include "platform/kernel/ErrorCodes.h"

namespace platform {

ErrorCode ProtectData(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& blob);
ErrorCode UnprotectData(const std::vector<std::uint8_t>& blob, std::vector<std::uint8_t>& plain);

}  // namespace platform
