#pragma once
// One connected end of a Unix-domain SOCK_SEQPACKET socket: the stand-in for
// a message-mode pipe instance. Every Send is one message; a Receive gets one
// whole message.
//
// Error model: false (or -1) with errno kept; ETIMEDOUT when a limit passed.
// Thread rule: one thread at a time per socket.
// Lock rule: none; the owner serialises its use.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc/PeerCheck.h"
#include "platform/sys/Fd.h"

namespace platform {

class SeqPacketSocket {
public:
    // Connects to the socket at `path` and checks that its owner is this user.
    static int Connect(const std::string& path, std::unique_ptr<SeqPacketSocket>& out,
                       const PeerUidSource& peerSource = {});
    // Takes over an accepted descriptor.
    SeqPacketSocket(sys::Fd fd, std::string what) : m_fd(std::move(fd)), m_what(std::move(what)) {}
    SeqPacketSocket(const SeqPacketSocket&) = delete;
    SeqPacketSocket& operator=(const SeqPacketSocket&) = delete;

    bool Send(const void* data, std::size_t size, std::uint32_t timeoutMs);
    // Waits up to timeoutMs for one message and copies at most `capacity`
    // bytes of it. Returns the message's full size (more than `capacity` when
    // it was cut), 0 when the peer closed, -1 on error or time-out. A wake
    // descriptor (or -1) that becomes readable ends the wait with ECANCELED.
    ssize_t Receive(void* data, std::size_t capacity, std::uint32_t timeoutMs, int wakeFd = -1);
    // Waits up to timeoutMs until the peer has closed its end: a reply has then
    // been read. False on time-out.
    bool WaitPeerClosed(std::uint32_t timeoutMs, int wakeFd = -1);

    int fd() const { return m_fd.get(); }

private:
    sys::Fd m_fd;
    std::string m_what;
};

}  // namespace platform
