#include "remote/visca/ViscaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"
#include "remote/visca/ViscaCamera.h"

namespace visca {
namespace {

using Clock = std::chrono::steady_clock;
namespace sys = platform::sys;

constexpr const char* kLayer = "visca";
constexpr const char* kSocketName = "VISCA socket";
constexpr const char* kListenerName = "VISCA TCP listener";
constexpr const char* kConnectionName = "VISCA TCP controller";
constexpr int kListenBacklog = 4;
// Tries at a port the system picks that is free for UDP and TCP alike.
constexpr int kPortTries = 16;

// The address and its length, or nothing when `text` is no numeric address.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

bool ParseAddress(const std::string& text, std::uint16_t port, Address* out) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out->storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        out->length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out->storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out->length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

void Say(std::string* why, const std::string& text) {
    platform::OutputDebugString("visca: " + text + "\n");
    if (why) *why = text;
}

void SetPort(Address& where, std::uint16_t port) {
    if (where.storage.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&where.storage)->sin_port = htons(port);
    else reinterpret_cast<sockaddr_in6*>(&where.storage)->sin6_port = htons(port);
}

sys::Result<sys::Fd> BoundSocket(const Address& where, int type, const char* name) {
    auto socket = sys::Socket(where.storage.ss_family, type | SOCK_CLOEXEC, 0, name);
    if (!socket) return socket.failure();
    if (type == SOCK_STREAM) {
        // A restart must not wait for the last connection's TIME_WAIT.
        const int on = 1;
        setsockopt(socket->get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (auto bound = sys::Bind(socket->get(), reinterpret_cast<const sockaddr*>(&where.storage), where.length, name);
        !bound)
        return bound.failure();
    if (type == SOCK_STREAM) {
        if (auto listening = sys::Listen(socket->get(), kListenBacklog, name); !listening) return listening.failure();
    }
    return socket;
}

// A controller connected by TCP and the bytes of its message so far.
struct TcpController {
    sys::Fd fd;
    Bytes pending;
};

bool SendAll(int fd, const Bytes& reply) {
    // A controller that does not read its replies is not waited for.
    auto sent = sys::Send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL, kConnectionName);
    return sent && sent.value() == reply.size();
}

// Takes what arrived on a connection and answers each whole message; false
// when the connection is to go (closed, failed, or its replies do not fit).
bool ServeConnection(TcpController& c, ViscaCamera& camera) {
    std::uint8_t bytes[256];
    auto got = sys::Recv(c.fd.get(), bytes, sizeof bytes, MSG_DONTWAIT, kConnectionName);
    if (!got) return got.error() == EAGAIN || got.error() == EWOULDBLOCK;
    if (got.value() == 0) return false;
    for (std::size_t i = 0; i < got.value(); ++i) {
        c.pending.push_back(bytes[i]);
        const bool whole = bytes[i] == kTerminator;
        // Longer than any message without its end: refused, and the next byte starts afresh.
        if (!whole && c.pending.size() < kLargestMessage) continue;
        const auto replies = camera.HandleMessage(c.pending.data(), c.pending.size());
        c.pending.clear();
        for (const Bytes& reply : replies)
            if (!SendAll(c.fd.get(), reply)) return false;
    }
    return true;
}

}  // namespace

bool ViscaServer::Start(const std::string& address, std::uint16_t port, std::string* why) {
    Stop();
    Address where;
    if (!ParseAddress(address, port, &where)) {
        Say(why, "\"" + address + "\" is not a numeric IP address");
        return false;
    }
    // The system's choice of a UDP port may be taken for TCP: then another.
    sys::Result<sys::Fd> socket = sys::Error(EADDRINUSE, "bind", kSocketName);
    sys::Result<sys::Fd> listener = sys::Error(EADDRINUSE, "bind", kListenerName);
    for (int attempt = 0; attempt < (port == 0 ? kPortTries : 1) && !listener; ++attempt) {
        SetPort(where, port);
        socket = BoundSocket(where, SOCK_DGRAM, kSocketName);
        if (!socket) break;
        SetPort(where, BoundPort(socket->get()));
        listener = BoundSocket(where, SOCK_STREAM, kListenerName);
    }
    if (!socket || !listener) {
        Say(why, (!socket ? socket.failure() : listener.failure()).Text());
        return false;
    }
    auto wake = sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!wake) {
        Say(why, wake.failure().Text());
        return false;
    }
    m_port = BoundPort(socket->get());
    m_socket = std::move(socket.value());
    m_listener = std::move(listener.value());
    m_wake = std::move(wake.value());
    m_sends.Reopen();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ViscaServer::Stop() {
    if (!m_thread.joinable()) return;
    // The thread may wait for the Dashboard, which may live on this thread.
    m_sends.Cancel();
    const std::uint64_t one = 1;
    if (auto woken = sys::Write(m_wake.get(), &one, sizeof one, "VISCA wake-up"); !woken)
        platform::TraceSysFailure(kLayer, woken.failure());
    m_thread.join();
    m_socket.reset();
    m_listener.reset();
    m_wake.reset();
    m_port = 0;
}

void ViscaServer::Run() {
    ViscaCamera camera(m_sends);
    std::vector<TcpController> controllers;
    std::vector<pollfd> waits;
    Clock::time_point nextTick{};
    for (;;) {
        int timeoutMs = -1;
        if (camera.Driving()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
        waits.assign({{m_socket.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}, {m_listener.get(), POLLIN, 0}});
        for (const TcpController& c : controllers) waits.push_back({c.fd.get(), POLLIN, 0});
        const auto ready = sys::Poll(waits.data(), waits.size(), timeoutMs);
        if (!ready) {
            platform::TraceSysFailure(kLayer, ready.failure());
            break;
        }
        if (waits[1].revents != 0) break;
        const bool wasDriving = camera.Driving();
        // Connections first, in the order of the waits, before any is added or removed.
        for (std::size_t i = controllers.size(); i-- > 0;) {
            if (waits[3 + i].revents != 0 && !ServeConnection(controllers[i], camera))
                controllers.erase(controllers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (waits[2].revents & POLLIN) {
            auto accepted = sys::Accept(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC, kListenerName);
            if (!accepted) platform::TraceSysFailure(kLayer, accepted.failure());
            else if (controllers.size() < kMaxTcpControllers) controllers.push_back({std::move(accepted.value()), {}});
            else platform::DebugTracef("visca: a TCP controller beyond the %zu allowed was turned away\n", kMaxTcpControllers);
        }
        // An error pending on the socket (an ICMP answer to an earlier reply) is read off with the next datagram.
        if (waits[0].revents & (POLLIN | POLLERR)) {
            std::uint8_t datagram[kLargestDatagram + 1];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // A datagram longer than any VISCA one is cut to one byte over, enough to refuse it.
            auto got = sys::RecvFrom(m_socket.get(), datagram, sizeof datagram, MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength, kSocketName);
            if (got) {
                const std::size_t size = std::min(got.value(), sizeof datagram);
                for (const Bytes& reply : camera.Handle(datagram, size)) {
                    auto sent = sys::SendTo(m_socket.get(), reply.data(), reply.size(), MSG_DONTWAIT,
                                            reinterpret_cast<const sockaddr*>(&from), fromLength, kSocketName);
                    if (!sent) platform::TraceSysFailure(kLayer, sent.failure());
                }
            } else if (got.error() != EAGAIN && got.error() != EWOULDBLOCK) {
                // An ICMP "port unreachable" of an earlier reply comes back here; it ends nothing.
                platform::TraceSysFailure(kLayer, got.failure());
            }
        }
        // A drive that starts stepped once already; its next step is a tick away.
        if (camera.Driving() && !wasDriving) nextTick = Clock::now() + std::chrono::milliseconds(kDriveTickMs);
        if (camera.Driving() && Clock::now() >= nextTick) {
            camera.Tick();
            nextTick += std::chrono::milliseconds(kDriveTickMs);
            // Behind by more than a tick (a busy machine): no burst to catch up.
            if (nextTick < Clock::now()) nextTick = Clock::now() + std::chrono::milliseconds(kDriveTickMs);
        }
    }
    camera.LetGo();
}

}  // namespace visca
