/*
 * Carries whole messages over one connected sequenced-packet socket, with a limit on each wait.
 * Connect opens the descriptor, checks the peer and only then builds the object, which owns the
 * descriptor until its destructor. Send, Receive and WaitPeerClosed first go through WaitFor,
 * which turns the outcome of poll into ready, timed out or failed and leaves the reason in errno.
 */
#include "platform/ipc/SeqPacketSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SysCalls.h"

namespace platform {
namespace {

// 1 when `fd` is ready for `events`, 0 on time-out, -1 on error or a wake.
int WaitFor(int fd, short events, std::uint32_t timeoutMs, int wakeFd) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // The cast turns 0xFFFFFFFF into -1, which poll takes as no limit.
    const int count = sys::Poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeoutMs));
    if (count < 0) return -1;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
        errno = ECANCELED;
        return -1;
    }
    if (count == 0) {
        errno = ETIMEDOUT;
        return 0;
    }
    // An error or hang-up on fd also ends here, so the send or recv that follows reports it.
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
    const int fd = sys::Socket(SOCK_SEQPACKET, path);
    if (fd < 0) return errno;
    if (sys::Connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, path) != 0) {
        // Kept across Close, which may change errno.
        const int error = errno;
        sys::Close(fd);
        return error;
    }
    if (!CheckPeer(fd, peerSource, geteuid())) {
        sys::Close(fd);
        return EACCES;
    }
    out = std::make_unique<SeqPacketSocket>(fd, path);
    return 0;
}

SeqPacketSocket::~SeqPacketSocket() { sys::Close(m_fd); }

bool SeqPacketSocket::Send(const void* data, std::size_t size, std::uint32_t timeoutMs) {
    if (WaitFor(m_fd, POLLOUT, timeoutMs, -1) != 1) return false;
    const ssize_t sent = sys::Send(m_fd, data, size, m_what);
    return sent == static_cast<ssize_t>(size);
}

// For a 100-byte message and a capacity of 64 it returns 100 with the first 64 bytes in data, so a
// caller must compare the result with capacity before using it.
ssize_t SeqPacketSocket::Receive(void* data, std::size_t capacity, std::uint32_t timeoutMs, int wakeFd) {
    if (WaitFor(m_fd, POLLIN, timeoutMs, wakeFd) != 1) return -1;
    // MSG_TRUNC: the result is the message's real size even when it was cut.
    return sys::Recv(m_fd, data, capacity, MSG_TRUNC | MSG_DONTWAIT, m_what);
}

// The close shows up as a read of 0 bytes, so messages that arrive before it are read and
// discarded.
bool SeqPacketSocket::WaitPeerClosed(std::uint32_t timeoutMs, int wakeFd) {
    char scratch[64];
    for (;;) {
        if (WaitFor(m_fd, POLLIN, timeoutMs, wakeFd) != 1) return false;
        const ssize_t got = sys::Recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT, m_what);
        if (got == 0) return true;
        // A reset counts as closed too. EAGAIN means there was nothing to read after all, so the
        // loop waits again.
        if (got < 0 && errno != EAGAIN) return errno == ECONNRESET;
    }
}

}  // namespace platform
