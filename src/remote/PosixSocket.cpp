#include "remote/PosixSocket.h"

#include <sys/socket.h>

#include <cerrno>

namespace remote {

long PosixSocket::Send(const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that went away is an error of this reply, not a signal for the process.
        const ssize_t sent = send(m_fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno != EINTR) return -1;
    }
}

}  // namespace remote
