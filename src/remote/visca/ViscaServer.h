#pragma once
// The VISCA over IP listener: one UDP socket on the chosen address (the
// loopback unless the user opens it wider: the protocol has no login) and one
// thread that answers each datagram to its sender through a ViscaCamera and
// drives its pan/tilt ticks. The same address and port take the TCP form as
// well, which controllers that keep a connection use: bare VISCA messages,
// each ending at its 0xFF, answered with bare replies on the connection; up to
// kMaxTcpControllers at a time. All of them steer the one camera. The owner
// (the main window) starts and stops it.
//
// Thread rule: Start, Stop and the queries from one thread (the owner's);
// the camera runs on the server's own thread.
// Lock rule: none; Stop calls off the thread's sends to the Dashboard before
// it joins, so the owner may be the Dashboard's own thread.
#include <cstdint>
#include <string>
#include <thread>

#include "platform/message/SendGroup.h"
#include "platform/sys/Fd.h"

namespace visca {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";
// Controllers connected by TCP at a time; one more is closed at once.
inline constexpr std::size_t kMaxTcpControllers = 4;

class ViscaServer {
public:
    ViscaServer() = default;
    ~ViscaServer() { Stop(); }
    ViscaServer(const ViscaServer&) = delete;
    ViscaServer& operator=(const ViscaServer&) = delete;

    // Listens on `address` (a numeric IPv4 or IPv6 address) and `port` (0
    // lets the system choose one free for both forms); false, with what went
    // wrong in *why, when the address is not one or a socket cannot be had. A
    // running server is stopped first.
    bool Start(const std::string& address, std::uint16_t port, std::string* why = nullptr);
    // Ends the thread (a drive ends, a held zoom is let go) and closes the sockets.
    void Stop();

    bool IsRunning() const { return m_thread.joinable(); }
    std::uint16_t Port() const { return m_port; }

private:
    void Run();

    platform::sys::Fd m_socket;    // UDP
    platform::sys::Fd m_listener;  // TCP
    platform::sys::Fd m_wake;  // an eventfd that Stop writes
    platform::SendGroup m_sends;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace visca
