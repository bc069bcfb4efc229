#include "remote/_session.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/Tick.h"

namespace remote {
void CopySessionText(char (&field)[kSessionFieldSize], const char* text) {
    const std::size_t length = text ? strnlen(text, kSessionFieldSize - 1) : 0;
    std::memcpy(field, text ? text : "", length);
    field[length] = '\0';
}

bool SessionInit(_session* session, const char* password) {
    // The id is what a browser proves its login with, so it must not be
    // guessable from the time of the login.
    unsigned char random[kSessionIdRandomBytes];
    if (RAND_bytes(random, static_cast<int>(sizeof random)) != 1) return false;
    static_assert(kSessionIdRandomBytes * 2 < kSessionFieldSize);
    for (std::size_t i = 0; i < sizeof random; ++i) {
        std::snprintf(session->id + 2 * i, 3, "%02x", random[i]);
    }
    session->last = platform::GetTickCount();
    CopySessionText(session->password, password);
    return true;
}

void SessionTouch(_session* session) { session->last = platform::GetTickCount(); }

bool SessionExpired(const _session* session, const char* password) {
    char current[kSessionFieldSize];
    CopySessionText(current, password);
    if (std::strcmp(session->password, current) != 0) return true;
    const std::uint32_t idle = platform::GetTickCount() - session->last;
    return idle > kSessionLifetimeMs;
}

}  // namespace remote
