#pragma once
// The server end of a message-mode notification pipe: a Unix seqpacket
// socket under the POSIX path of the pipe's name (platform/ipc/IpcNames.h).
// Each connection brings one message; the handler may rewrite it, and the
// whole buffer goes back as the reply.
//
// Error model: true/false; the errno of the last failure in LastError.
// Thread rule: only the owning worker thread touches the pipe.
// Lock rule: none; one thread owns it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc/PeerCheck.h"
#include "platform/ipc/SeqPacketListener.h"
#include "support/CBuffer.h"

// How long one connection may take to bring its message and to read the
// reply; a stuck service must not hold the thread (and its stop) for ever.
inline constexpr std::uint32_t kPipeIoTimeoutMs = 1000;

class CPipeCommunicator {
public:
    CPipeCommunicator() = default;
    virtual ~CPipeCommunicator();  // slot 0
    CPipeCommunicator(const CPipeCommunicator&) = delete;
    CPipeCommunicator& operator=(const CPipeCommunicator&) = delete;

    // Slot 1: `buffer` holds the received bytes (kPipeBufferSize of them,
    // zero-filled past the message); what it holds afterwards is the reply.
    virtual void MessageHandler(CBuffer& buffer) = 0;

    // Replaces how the peer's uid is read (tests); SO_PEERCRED by default.
    void SetPeerUidSource(platform::PeerUidSource source) { m_peerSource = std::move(source); }

protected:
    bool CreatePipe(const std::string& windowsPipeName);
    void ClosePipe();
    // Serves one waiting connection: read, handle, reply, flush, disconnect.
    // A read that fails skips the handler and the reply. `wakeFd` cuts the waits short.
    void ServeConnection(int wakeFd);
    int PipeFd() const;
    int LastError() const { return m_lastError; }

    bool m_pipeOpen = false;
    std::unique_ptr<platform::SeqPacketListener> m_pipe;

private:
    platform::PeerUidSource m_peerSource;
    int m_lastError = 0;
};
