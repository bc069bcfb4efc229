#pragma once
// A listening Unix-domain SOCK_SEQPACKET socket at a path of the runtime
// folder, the stand-in for a named pipe's server end. The socket file is
// mode 0600 in a 0700 folder, and every accepted peer of another user is
// closed at once (PeerCheck.h).
//
// Error model: factories return 0 or errno; Accept gives nullptr with errno.
// Thread rule: one thread accepts and destroys the listener.
// Lock rule: none.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc/PeerCheck.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/sys/Fd.h"

namespace platform {

inline constexpr int kListenBacklog = 255;  // a pipe's "unlimited instances"

class SeqPacketListener {
public:
    // Binds at `path`; a stale socket file of this user at that path is removed first.
    static int Listen(const std::string& path, std::unique_ptr<SeqPacketListener>& out,
                      PeerUidSource peerSource = {});
    ~SeqPacketListener();
    SeqPacketListener(const SeqPacketListener&) = delete;
    SeqPacketListener& operator=(const SeqPacketListener&) = delete;

    // Waits up to timeoutMs (-1 without limit) for a connection of this user;
    // a refused peer is dropped and the wait goes on. A readable wake
    // descriptor ends the wait with ECANCELED.
    std::unique_ptr<SeqPacketSocket> Accept(int timeoutMs, int wakeFd = -1);

    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }

private:
    SeqPacketListener(sys::Fd fd, std::string path, PeerUidSource source)
        : m_fd(std::move(fd)), m_path(std::move(path)), m_peerSource(std::move(source)) {}
    sys::Fd m_fd;
    std::string m_path;
    PeerUidSource m_peerSource;
};

}  // namespace platform
