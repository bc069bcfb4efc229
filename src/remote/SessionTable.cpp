#include "remote/SessionTable.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "remote/HttpConstants.h"
#include "remote/HttpReply.h"
#include "remote/HttpRequest.h"
#include "remote/LoginThrottle.h"
#include "remote/RemoteLinks.h"

namespace remote {
namespace {

constexpr const char* kUserKey = "user=";
constexpr const char* kPasswordKey = "password=";
constexpr const char* kTrimmedCharacters = " \t\r\n";

// Never destroyed: connection threads that outlive a stop may still use them at exit.
std::mutex& g_sess_lock = *new std::mutex;                          // the session-table lock
std::vector<_session>& g_sess_table = *new std::vector<_session>;  // guarded by g_sess_lock; in order of creation

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kTrimmedCharacters);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(kTrimmedCharacters);
    // For "  ab\n" first is 2 and last is 3, so 3 - 2 + 1 = 2 characters remain.
    return text.substr(first, last - first + 1);
}

void SendWrapped(ISocket& socket, const std::string& params, const std::string& reply) {
    if (!SendTextReply(socket, BuildJsFuncPage(params, reply))) SendNotFound(socket, kNotFoundBody);
}

}  // namespace

void ClearSessions() {
    std::lock_guard<std::mutex> hold(g_sess_lock);
    g_sess_table.clear();
}

std::vector<_session> SessionSnapshot() {
    std::lock_guard<std::mutex> hold(g_sess_lock);
    return g_sess_table;
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) return std::string();
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char pair[3];
        // Two digits for each byte, leading zero kept: 0x0a becomes "0a". Without the padding the
        // text would not match a standard digest.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

void LoginExchange(ISocket& socket, const std::string& peerAddress, const std::string& params) {
    std::string user, given;
    if (!GetParamValue(params, kUserKey, &user) || !GetParamValue(params, kPasswordKey, &given)) {
        SendNotFound(socket, kNotFoundBody);
        return;
    }
    // Every login from an address that keeps guessing waits, right or wrong.
    WaitBeforeLoginReply(AdmitLogin(peerAddress), socket);
    const RemoteSettings settings = ReadRemoteSettings();
    const std::string password(settings.password);
    // Without a password nobody may steer the camera.
    if (password.empty() || Trim(given) != Md5Hex(password)) {
        LoginFailed(peerAddress);
        SendWrapped(socket, params, kReplyWrongPassword);
        return;
    }
    LoginSucceeded(peerAddress);

    _session fresh;
    if (!SessionInit(&fresh, password.c_str())) {
        SendNotFound(socket, kNotFoundBody);
        return;
    }
    CopySessionText(fresh.address, peerAddress.c_str());

    std::string replyId;
    {
        std::lock_guard<std::mutex> hold(g_sess_lock);
        if (g_sess_table.empty()) {
            g_sess_table.push_back(fresh);
            replyId = fresh.id;
        } else {
            _session* same = nullptr;
            for (_session& session : g_sess_table) {
                if (std::strcmp(session.address, fresh.address) == 0) {
                    same = &session;
                    break;
                }
            }
            if (same) {
                SessionTouch(same);
                replyId = same->id;
            } else {
                g_sess_table.push_back(fresh);
                replyId = fresh.id;
            }
            std::erase_if(g_sess_table, [&](const _session& session) {
                return SessionExpired(&session, password.c_str());
            });
        }
    }

    char reply[kSessionFieldSize + 16];
    std::snprintf(reply, sizeof reply, kReplySessionIdFormat, replyId.c_str());
    SendWrapped(socket, params, reply);
}

bool SessionStillLive(const std::string& id) {
    const RemoteSettings settings = ReadRemoteSettings();
    std::lock_guard<std::mutex> hold(g_sess_lock);
    for (auto it = g_sess_table.begin(); it != g_sess_table.end(); ++it) {
        if (id != it->id) continue;
        if (SessionExpired(&*it, settings.password)) {
            g_sess_table.erase(it);
            return false;
        }
        SessionTouch(&*it);
        return true;
    }
    return false;
}

bool SessionCheck(ISocket& socket, const std::string& params) {
    std::string id;
    if (!GetParamValue(params, kSessionKey, &id)) {
        SendNotFound(socket, kNotFoundBody);
        return false;
    }
    const bool valid = SessionStillLive(id);
    if (!valid) SendWrapped(socket, params, kReplySessionExpired);
    return valid;
}

}  // namespace remote
