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
#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr const char* kLayer = "ipc";
constexpr mode_t kSocketMode = 0600;

void RemoveSocketFile(const std::string& path) {
    const auto removed = sys::Unlink(path.c_str());
    if (removed.error() != ENOENT) TracedFailure(kLayer, removed);
}

}  // namespace

int SeqPacketListener::Listen(const std::string& path, std::unique_ptr<SeqPacketListener>& out,
                              PeerUidSource peerSource) {
    out.reset();
    if (path.empty() || path.size() > MaxSocketPathLength()) return ENAMETOOLONG;
    struct stat info {};
    if (sys::Lstat(path.c_str(), &info)) {
        // Only our own stale socket goes; anything else at the path is an error.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
            DebugTracef("ipc: %s exists and is not our socket\n", path.c_str());
            return EEXIST;
        }
        RemoveSocketFile(path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto fd = sys::Socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, path);
    if (TracedFailure(kLayer, fd)) return fd.error();
    int error = 0;
    if (auto bound = sys::Bind(fd->get(), reinterpret_cast<sockaddr*>(&address), sizeof address, path);
        TracedFailure(kLayer, bound))
        error = bound.error();
    else if (auto mode = sys::Chmod(path.c_str(), kSocketMode); TracedFailure(kLayer, mode))
        error = mode.error();
    else if (auto listening = sys::Listen(fd->get(), kListenBacklog, path); TracedFailure(kLayer, listening))
        error = listening.error();
    if (error) {
        RemoveSocketFile(path);
        return error;
    }
    out.reset(new SeqPacketListener(std::move(fd).value(), path, std::move(peerSource)));
    return 0;
}

SeqPacketListener::~SeqPacketListener() {
    m_fd.reset();
    RemoveSocketFile(m_path);
}

std::unique_ptr<SeqPacketSocket> SeqPacketListener::Accept(int timeoutMs, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{m_fd.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const auto count = sys::Poll(fds, wakeFd >= 0 ? 2 : 1, wait);
        if (TracedFailure(kLayer, count)) return nullptr;
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            errno = ECANCELED;
            return nullptr;
        }
        if (count.value() == 0) {
            errno = ETIMEDOUT;
            return nullptr;
        }
        auto fd = sys::Accept(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC, m_path);
        if (!fd) {
            if (fd.error() == ECONNABORTED || fd.error() == EAGAIN) continue;
            TracedFailure(kLayer, fd);
            errno = fd.error();
            return nullptr;
        }
        if (!CheckPeer(fd->get(), m_peerSource, geteuid())) continue;
        return std::make_unique<SeqPacketSocket>(std::move(fd).value(), m_path);
    }
}

}  // namespace platform
