#pragma once
// One live web session; sessions age by the program clock (platform::GetTickCount).
#include <cstddef>
#include <cstdint>

namespace remote {

constexpr std::size_t kSessionFieldSize = 20;         // each text at most 19 characters
constexpr std::uint32_t kSessionLifetimeMs = 300000;  // unused longer than this: expired
constexpr std::size_t kSessionIdRandomBytes = 8;      // 16 lowercase hexadecimal digits

// Thread rule: a session in g_sess_table is touched only under the
// session-table lock. Lock rule: takes no lock itself.
class _session {
public:
    virtual ~_session() = default;

    char id[kSessionFieldSize] = {};
    char address[kSessionFieldSize] = {};
    std::uint32_t last = 0;                        // millisecond tick of the last use
    char password[kSessionFieldSize] = {};         // the remote access password when it was made
};

// A fresh id from the cryptographic random source, `last` from the program
// clock and a copy of the password (cut to 19 characters). The address is the
// caller's. False, with the session untouched, when no random bytes came.
bool SessionInit(_session* session, const char* password);
void SessionTouch(_session* session);
// True when the password differs from the session's or the session has not
// been used for more than kSessionLifetimeMs, in unsigned 32-bit arithmetic.
bool SessionExpired(const _session* session, const char* password);

// Copies at most kSessionFieldSize - 1 characters and terminates.
void CopySessionText(char (&field)[kSessionFieldSize], const char* text);

}  // namespace remote
