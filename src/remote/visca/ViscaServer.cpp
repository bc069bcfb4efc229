#include "remote/visca/ViscaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>

#include <chrono>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"
#include "remote/visca/ViscaCamera.h"

namespace visca {
namespace {

using Clock = std::chrono::steady_clock;
namespace sys = platform::sys;

constexpr const char* kLayer = "visca";
constexpr const char* kSocketName = "VISCA socket";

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

}  // namespace

bool ViscaServer::Start(const std::string& address, std::uint16_t port, std::string* why) {
    Stop();
    Address where;
    if (!ParseAddress(address, port, &where)) {
        Say(why, "\"" + address + "\" is not a numeric IP address");
        return false;
    }
    auto socket = sys::Socket(where.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0, kSocketName);
    if (!socket) {
        Say(why, socket.failure().Text());
        return false;
    }
    if (auto bound = sys::Bind(socket->get(), reinterpret_cast<const sockaddr*>(&where.storage), where.length,
                               kSocketName);
        !bound) {
        Say(why, bound.failure().Text());
        return false;
    }
    auto wake = sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!wake) {
        Say(why, wake.failure().Text());
        return false;
    }
    m_port = BoundPort(socket->get());
    m_socket = std::move(socket.value());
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
    m_wake.reset();
    m_port = 0;
}

void ViscaServer::Run() {
    ViscaCamera camera(m_sends);
    Clock::time_point nextTick{};
    for (;;) {
        int timeoutMs = -1;
        if (camera.Driving()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd waits[2] = {{m_socket.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        const auto ready = sys::Poll(waits, 2, timeoutMs);
        if (!ready) {
            platform::TraceSysFailure(kLayer, ready.failure());
            break;
        }
        if (waits[1].revents != 0) break;
        if (waits[0].revents & POLLIN) {
            std::uint8_t datagram[kLargestDatagram + 1];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // A datagram longer than any VISCA one is cut to one byte over, enough to refuse it.
            auto got = sys::RecvFrom(m_socket.get(), datagram, sizeof datagram, MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength, kSocketName);
            if (got) {
                const std::size_t size = std::min(got.value(), sizeof datagram);
                const bool wasDriving = camera.Driving();
                for (const Bytes& reply : camera.Handle(datagram, size)) {
                    auto sent = sys::SendTo(m_socket.get(), reply.data(), reply.size(), MSG_DONTWAIT,
                                            reinterpret_cast<const sockaddr*>(&from), fromLength, kSocketName);
                    if (!sent) platform::TraceSysFailure(kLayer, sent.failure());
                }
                // A drive that starts stepped once already; its next step is a tick away.
                if (camera.Driving() && !wasDriving) nextTick = Clock::now() + std::chrono::milliseconds(kDriveTickMs);
            } else if (got.error() != EAGAIN && got.error() != EWOULDBLOCK) {
                // An ICMP "port unreachable" of an earlier reply comes back here; it ends nothing.
                platform::TraceSysFailure(kLayer, got.failure());
            }
        }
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
