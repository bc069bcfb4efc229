#pragma once
// g_sess_table and the two exchanges that use it: the login and the session
// check at the start of every control request.
//
// Thread rule: any connection thread; the user-interface thread clears it at
// server start and stop. Lock rule: every read or change of the table happens
// under the session-table lock, which is released before any reply is sent and
// is never held together with the connection-table lock.
#include <cstddef>
#include <string>
#include <vector>

#include "remote/ISocket.h"
#include "remote/_session.h"

namespace remote {

constexpr const char* kReplyWrongPassword = "wrong_password_or_user_name";
constexpr const char* kReplySessionExpired = "sess_expired";
constexpr const char* kReplySessionIdFormat = "sessid=%s";
constexpr const char* kSessionKey = "sessid=";

// Ends every web session.
void ClearSessions();

// A copy of the table, in order, for tests and diagnostics.
std::vector<_session> SessionSnapshot();

// The lowercase hexadecimal MD5 digest of the text (32 digits).
std::string Md5Hex(const std::string& text);

// Answers a login request: "sessid=<id>" for the right password digest,
// "wrong_password_or_user_name" otherwise, 404 without "user=" or "password=".
void LoginExchange(ISocket& socket, const std::string& peerAddress, const std::string& params);

// The session check without a reply: true when `id` names a live session,
// which is refreshed; an expired one is removed. Long replies (the picture
// stream) ask it again as they go, so a session that ends ends them too.
bool SessionStillLive(const std::string& id);

// True when the request names a live session, which is refreshed. Otherwise
// the reply ("sess_expired", or 404 without "sessid=") has been sent.
bool SessionCheck(ISocket& socket, const std::string& params);

}  // namespace remote
