#pragma once
// The one error convention of the platform layer.
//
// Operations that stand in for a system interface return that interface's
// numeric code (0 on success), because the code above us compares against the
// same numbers: a registry load returns its error to its caller, start-up tests
// for "already exists" and so on. What went wrong in detail (path, errno) goes
// to the debug trace at the place of failure; what a user reads is built by
// the caller from the code.
#include <cstdint>

namespace platform {

using ErrorCode = std::int32_t;

constexpr ErrorCode ERROR_SUCCESS = 0;
constexpr ErrorCode ERROR_FILE_NOT_FOUND = 2;
constexpr ErrorCode ERROR_ACCESS_DENIED = 5;
constexpr ErrorCode ERROR_INVALID_HANDLE = 6;
constexpr ErrorCode ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ErrorCode ERROR_WRITE_PROTECT = 19;
constexpr ErrorCode ERROR_INVALID_PARAMETER = 87;
constexpr ErrorCode ERROR_ALREADY_EXISTS = 183;
constexpr ErrorCode ERROR_MORE_DATA = 234;
constexpr ErrorCode ERROR_NO_MORE_ITEMS = 259;
constexpr ErrorCode ERROR_INVALID_DATA = 13;
constexpr ErrorCode ERROR_BADDB = 1009;
constexpr ErrorCode ERROR_CANTOPEN = 1011;
constexpr ErrorCode ERROR_CANTREAD = 1012;
constexpr ErrorCode ERROR_CANTWRITE = 1013;
constexpr ErrorCode ERROR_REGISTRY_CORRUPT = 1015;
constexpr ErrorCode ERROR_KEY_DELETED = 1018;
constexpr ErrorCode ERROR_TIMEOUT = 1460;

// The general failure code of the program's own helpers.
constexpr std::uint32_t E_FAIL = 0x80004005u;

}  // namespace platform
