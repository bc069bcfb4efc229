#include "remote/PosixSocket.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/sys/Sys.h"

namespace remote {
namespace {

// A reply has a header and a body; more pieces go out in later calls.
constexpr std::size_t kMaxGatheredPieces = 4;
constexpr const char* kWhat = "web connection";

// *full tells whether a failure was only a full send buffer (with MSG_DONTWAIT).
long SendGathered(int fd, const SendPiece* pieces, std::size_t count, int flags, bool* full) {
    iovec vectors[kMaxGatheredPieces];
    msghdr message{};
    message.msg_iov = vectors;
    for (std::size_t i = 0; i < count && message.msg_iovlen < kMaxGatheredPieces; ++i) {
        if (pieces[i].size == 0) continue;
        // sendmsg only reads through iov_base.
        vectors[message.msg_iovlen].iov_base = const_cast<char*>(pieces[i].data);
        vectors[message.msg_iovlen].iov_len = pieces[i].size;
        ++message.msg_iovlen;
    }
    if (message.msg_iovlen == 0) return 0;
    const auto sent = platform::sys::SendMsg(fd, &message, MSG_NOSIGNAL | flags, kWhat);
    if (sent) return static_cast<long>(sent.value());
    *full = sent.error() == EAGAIN || sent.error() == EWOULDBLOCK;
    return -1;
}

}  // namespace

long PosixSocket::Send(const char* data, std::size_t size) {
    // MSG_NOSIGNAL: a peer that went away is an error of this reply, not a signal for the process.
    const auto sent = platform::sys::Send(m_fd, data, size, MSG_NOSIGNAL, kWhat);
    return sent ? static_cast<long>(sent.value()) : -1;
}

long PosixSocket::SendPieces(const SendPiece* pieces, std::size_t count) {
    bool full = false;
    return SendGathered(m_fd, pieces, count, 0, &full);
}

long PosixSocket::TrySend(const SendPiece* pieces, std::size_t count) {
    bool full = false;
    const long sent = SendGathered(m_fd, pieces, count, MSG_DONTWAIT, &full);
    return sent < 0 && full ? 0 : sent;
}

}  // namespace remote
