#include "platform/ipc/SeqPacketSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc/IpcNames.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr const char* kLayer = "ipc";

// 1 when `fd` is ready for `events`, 0 on time-out, -1 on error or a wake.
int WaitFor(int fd, short events, std::uint32_t timeoutMs, int wakeFd) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const auto count = sys::Poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeoutMs));
    if (TracedFailure(kLayer, count)) return -1;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
        errno = ECANCELED;
        return -1;
    }
    if (count.value() == 0) {
        errno = ETIMEDOUT;
        return 0;
    }
    return 1;
}

}  // namespace

int SeqPacketSocket::Connect(const std::string& path, std::unique_ptr<SeqPacketSocket>& out,
                             const PeerUidSource& peerSource) {
    out.reset();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() > MaxSocketPathLength()) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto fd = sys::Socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, path);
    if (TracedFailure(kLayer, fd)) return fd.error();
    const auto connected = sys::Connect(fd->get(), reinterpret_cast<sockaddr*>(&address), sizeof address, path);
    if (!connected) {
        // No server, or none listening yet: the caller's everyday answer.
        if (connected.error() != ENOENT && connected.error() != ECONNREFUSED) TracedFailure(kLayer, connected);
        return connected.error();
    }
    if (!CheckPeer(fd->get(), peerSource, geteuid())) return EACCES;
    out = std::make_unique<SeqPacketSocket>(std::move(fd).value(), path);
    return 0;
}

bool SeqPacketSocket::Send(const void* data, std::size_t size, std::uint32_t timeoutMs) {
    if (WaitFor(m_fd.get(), POLLOUT, timeoutMs, -1) != 1) return false;
    const auto sent = sys::Send(m_fd.get(), data, size, MSG_NOSIGNAL, m_what);
    if (TracedFailure(kLayer, sent)) return false;
    return sent.value() == size;
}

ssize_t SeqPacketSocket::Receive(void* data, std::size_t capacity, std::uint32_t timeoutMs, int wakeFd) {
    if (WaitFor(m_fd.get(), POLLIN, timeoutMs, wakeFd) != 1) return -1;
    // MSG_TRUNC: the result is the message's real size even when it was cut.
    const auto got = sys::Recv(m_fd.get(), data, capacity, MSG_TRUNC | MSG_DONTWAIT, m_what);
    if (TracedFailure(kLayer, got)) return -1;
    return static_cast<ssize_t>(got.value());
}

bool SeqPacketSocket::WaitPeerClosed(std::uint32_t timeoutMs, int wakeFd) {
    char scratch[64];
    for (;;) {
        if (WaitFor(m_fd.get(), POLLIN, timeoutMs, wakeFd) != 1) return false;
        const auto got = sys::Recv(m_fd.get(), scratch, sizeof scratch, MSG_DONTWAIT, m_what);
        if (got && got.value() == 0) return true;
        if (!got && got.error() != EAGAIN) {
            TracedFailure(kLayer, got);
            errno = got.error();
            return got.error() == ECONNRESET;
        }
    }
}

}  // namespace platform
