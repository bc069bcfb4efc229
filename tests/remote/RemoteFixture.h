#pragma once
// A fixture for requests that need sessions: a manual clock, a published
// settings record with every permission on, and helpers that run a request
// through the server's handler and return the reply body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RecordingSocket.h"
#include "platform/testing/ManualClock.h"
#include "store/RemoteSettings.h"
#include "remote/LoginThrottle.h"
#include "remote/RemoteLinks.h"
#include "remote/SessionTable.h"
#include "remote/SharedImage.h"
#include "remote/_session.h"
#include "remote/simple_http_server.h"

namespace test {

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
    // With Time::Real the program clock stays the steady clock: the server's
    // own tests drive a manual clock only where they say so.
    enum class Time { Manual, Real };
    explicit RemoteFixture(Time time = Time::Manual) {
        if (time == Time::Manual) clock.emplace();
    }

    void SetUp() override {
        if (clock) clock->AdvanceToTick(1000);
        std::memset(&settings, 0, sizeof settings);
        settings.port = 9000;
        settings.server = 1;
        settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 1;
        SetPassword("secret");
        remote::PublishRemoteSettings(&settings);
        remote::ClearSessions();
        // An image encoded by an earlier test is no frame of this one.
        remote::ServerImage().Reset();
        remote::ResetLoginThrottle();
        LoginWaitsSoFar().clear();
    }
    void TearDown() override {
        remote::ResetLoginThrottle();
        remote::ClearSessions();
        remote::PublishRemoteSettings(nullptr);
    }

    void SetPassword(const char* password) {
        std::memset(settings.password, 0, sizeof settings.password);
        std::strncpy(settings.password, password, sizeof settings.password - 1);
    }

    static std::string Request(const std::string& request, const std::string& peer = "192.168.1.20") {
        RecordingSocket socket;
        remote::simple_http_server::HandleRequest(socket, peer, request, "/nonexistent-folder");
        // The slow-down of repeated wrong logins is recorded instead of waited.
        std::lock_guard<std::mutex> hold(LoginWaitLock());
        LoginWaitsSoFar().insert(LoginWaitsSoFar().end(), socket.heldBackMs.begin(), socket.heldBackMs.end());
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

    static std::vector<std::uint32_t> LoginWaits() {
        std::lock_guard<std::mutex> hold(LoginWaitLock());
        return LoginWaitsSoFar();
    }

    // Sessions age by it; it starts at tick 1000. Empty with Time::Real.
    std::optional<platform::testing::ManualClock> clock;
    RemoteSettings settings{};

private:
    static std::mutex& LoginWaitLock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::uint32_t>& LoginWaitsSoFar() {  // guarded by LoginWaitLock
        static std::vector<std::uint32_t> waits;
        return waits;
    }
};

}  // namespace test
