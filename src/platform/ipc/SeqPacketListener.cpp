/*
 * Turns a filesystem path into a listening sequenced-packet socket and hands out connections that
 * passed the peer check. Listen clears a leftover socket file, then binds, restricts the mode and
 * listens, and builds the object only when all three worked. Accept loops over poll and accept
 * until it has a permitted peer, a wake, a time-out or an error. The destructor closes the
 * descriptor and removes the path.
 */
#include "platform/ipc/SeqPacketListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SysCalls.h"
#include "platform/kernel/DebugTrace.h"

namespace platform {

int SeqPacketListener::Listen(const std::string& path, std::unique_ptr<SeqPacketListener>& out,
                              PeerUidSource peerSource) {
    out.reset();
    // Keeps the memcpy below inside sun_path, as it copies the terminator too.
    if (path.empty() || path.size() > MaxSocketPathLength()) return ENAMETOOLONG;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at the path is no socket and gives EEXIST.
    if (sys::Lstat(path, &info) == 0) {
        // Only our own stale socket goes; anything else at the path is an error.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
            DebugTracef("ipc: %s exists and is not our socket\n", path.c_str());
            return EEXIST;
        }
        sys::Unlink(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = sys::Socket(SOCK_SEQPACKET, path);
    if (fd < 0) return errno;
    // A connect is refused until listen, so the mode is already 0600 when the first one can
    // succeed.
    if (sys::Bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, path) != 0 ||
        sys::Chmod(path, 0600) != 0 || sys::Listen(fd, kListenBacklog, path) != 0) {
        // Saved first, because the clean-up calls may overwrite errno.
        const int error = errno;
        sys::Close(fd);
        sys::Unlink(path);
        return error;
    }
    out.reset(new SeqPacketListener(fd, path, std::move(peerSource)));
    return 0;
}

SeqPacketListener::~SeqPacketListener() {
    sys::Close(m_fd);
    sys::Unlink(m_path);
}

std::unique_ptr<SeqPacketSocket> SeqPacketListener::Accept(int timeoutMs, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, so refused peers do not extend it: with 500 ms and a
    // refusal after 200, the next poll gets about 300.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int count = sys::Poll(fds, wakeFd >= 0 ? 2 : 1, wait);
        if (count < 0) return nullptr;
        // The wake is tested before the listener, so it wins even when a connection is pending.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            errno = ECANCELED;
            return nullptr;
        }
        if (count == 0) {
            errno = ETIMEDOUT;
            return nullptr;
        }
        const int fd = sys::Accept(m_fd, m_path);
        if (fd < 0) {
            // The client may be gone between poll and accept; that is no failure of the listener,
            // so wait again.
            if (errno == ECONNABORTED || errno == EAGAIN) continue;
            return nullptr;
        }
        if (!CheckPeer(fd, m_peerSource, geteuid())) {
            sys::Close(fd);
            continue;
        }
        return std::make_unique<SeqPacketSocket>(fd, m_path);
    }
}

}  // namespace platform
