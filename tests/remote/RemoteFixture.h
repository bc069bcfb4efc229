#pragma once
// A fixture for requests that need sessions: a settable clock, a published
// settings record with every permission on, and helpers that run a request
// through the server's handler and return the reply body.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingSocket.h"
#include "store/RemoteSettings.h"
#include "remote/LoginThrottle.h"
#include "remote/RemoteLinks.h"
#include "remote/SessionTable.h"
#include "remote/SharedImage.h"
#include "remote/_session.h"
#include "remote/simple_http_server.h"

namespace test {

inline std::atomic<std::uint32_t> g_fakeTick{0};
inline std::uint32_t FakeTick() { return g_fakeTick.load(); }

// The body of a text reply without its zero byte; "" when there was no reply.
inline std::string TextBody(const std::string& reply) {
    const std::size_t blank = reply.find("\r\n\r\n");
    if (blank == std::string::npos) return std::string();
    std::string body = reply.substr(blank + 4);
    EXPECT_FALSE(body.empty());
    if (!body.empty()) {
        EXPECT_EQ(body.back(), '\0') << body;
        body.pop_back();
    }
    return body;
}

class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakeTick = 1000;
        remote::SetSessionTickSource(FakeTick);
        std::memset(&settings, 0, sizeof settings);
        settings.port = 9000;
        settings.server = 1;
        settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 1;
        SetPassword("secret");
        remote::PublishRemoteSettings(&settings);
        remote::ClearSessions();
        // An image encoded by an earlier test is no frame of this one.
        remote::ServerImage().Reset();
        // The slow-down of repeated wrong logins is recorded instead of waited.
        remote::ResetLoginThrottle();
        remote::SetLoginWaitHook([this](std::uint32_t ms) {
            std::lock_guard<std::mutex> hold(loginWaitLock);
            loginWaits.push_back(ms);
        });
    }
    void TearDown() override {
        remote::SetLoginWaitHook(nullptr);
        remote::ResetLoginThrottle();
        remote::ClearSessions();
        remote::PublishRemoteSettings(nullptr);
        remote::SetSessionTickSource(nullptr);
    }

    void SetPassword(const char* password) {
        std::memset(settings.password, 0, sizeof settings.password);
        std::strncpy(settings.password, password, sizeof settings.password - 1);
    }

    static std::string Request(const std::string& request, const std::string& peer = "192.168.1.20") {
        RecordingSocket socket;
        remote::simple_http_server::HandleRequest(socket, peer, request, "/nonexistent-folder");
        return socket.bytes;
    }
    static std::string Get(const std::string& pathAndQuery, const std::string& peer = "192.168.1.20") {
        return TextBody(Request("GET /" + pathAndQuery + " HTTP/1.1\r\nHost: cam\r\n\r\n", peer));
    }
    // The id of a successful login from `peer`, or "" with the reply in *body.
    static std::string Login(const std::string& peer = "192.168.1.20", std::string* body = nullptr) {
        const std::string reply = Get("login?user=&password=" + remote::Md5Hex("secret"), peer);
        if (body) *body = reply;
        return reply.rfind("sessid=", 0) == 0 ? reply.substr(7) : std::string();
    }
    static std::string Control(const std::string& id, const std::string& more = "",
                               const std::string& peer = "192.168.1.20") {
        return Get("control?sessid=" + id + more, peer);
    }

    std::vector<std::uint32_t> LoginWaits() {
        std::lock_guard<std::mutex> hold(loginWaitLock);
        return loginWaits;
    }

    RemoteSettings settings{};
    std::mutex loginWaitLock;  // guards loginWaits
    std::vector<std::uint32_t> loginWaits;
};

}  // namespace test
